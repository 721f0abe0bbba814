// Reads resource files from one folder of the file system (the unpacked
// resource directory). Owned by whoever installs it in the service; reads are
// safe from any thread.
#pragma once

#include <string>
#include <utility>

#include "resource/IResFileSource.h"

class DirectoryResFileSource : public IResFileSource {
 public:
  // root is prefixed to every name; give it with its trailing '/'.
  explicit DirectoryResFileSource(std::string root) : m_root(std::move(root)) {}
  unsigned char* ReadResFile(const char* name, unsigned long* size, bool onWorker) override;
  const std::string& GetRoot() const { return m_root; }

  // The whole file at path plus one zero byte (new[], owned by the caller), or null.
  static unsigned char* ReadWholeFile(const char* path, unsigned long* size);

 private:
  std::string m_root;
};
