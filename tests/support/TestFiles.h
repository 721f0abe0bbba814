// Files for tests: a scratch folder removed with everything in it, and whole
// file reads and writes. Any thread.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary directory, named after prefix; removed
// with its content when the object goes. path() is empty if it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "gamecore_test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The file's bytes; empty when it cannot be read.
std::vector<unsigned char> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace testsupport
