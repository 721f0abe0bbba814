#include "content/LogTask.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>

#include "content/LibcurlWrapper.h"
#include "content/Sqlite3Tool.h"
#include "engine/Log.h"

namespace {

bool ReadWholeFile(const std::string& path, std::unique_ptr<unsigned char[]>* bytes, unsigned long* size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long n = ok ? std::ftell(file) : -1;
  ok = ok && n > 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->reset(new (std::nothrow) unsigned char[n]);
    ok = *bytes && std::fread(bytes->get(), 1, std::size_t(n), file) == std::size_t(n);
  }
  std::fclose(file);
  *size = ok ? static_cast<unsigned long>(n) : 0;
  return ok;
}

}  // namespace

LogTask::LogTask(std::string url, std::map<std::string, std::string> fields, std::string storagePath,
                 std::string previousLog)
    : m_url(std::move(url)), m_fields(std::move(fields)), m_storagePath(std::move(storagePath)) {
  // The script's own "log" wins over the previous run's.
  m_fields.emplace("log", std::move(previousLog));
}

bool LogTask::CompressDump(const std::string& dump, const std::string& path) const {
  std::unique_ptr<unsigned char[]> bytes;
  unsigned long size = 0;
  if (!ReadWholeFile(dump, &bytes, &size)) return false;
  // A dump that does not shrink into its own size is sent without its part.
  std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[size]);
  if (!packed) return false;
  unsigned long packedSize = 0;
  engine::Log("zip_func1");
  const int result = ZipFunc(bytes.get(), size, packed.get(), size, &packedSize);
  engine::Log("zip_func2");
  if (result != 0 || packedSize == 0) return false;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(packed.get(), 1, packedSize, out) == packedSize;
  return std::fclose(out) == 0 && written;
}

bool LogTask::Do() {
  const std::string dump = m_storagePath + "app.dmp";
  const std::string packed = m_storagePath + "app.dmpz";
  struct stat info;
  const bool hasDump = stat(dump.c_str(), &info) == 0;
  if (!hasDump && m_fields["log"].size() <= kMinLogChars) return true;

  LibcurlWrapper post;
  if (!post.Init()) return true;
  if (hasDump && CompressDump(dump, packed)) post.AddFile(packed.c_str(), "dmp");
  // Unlike other posts, the dump goes only when a server took it: an error
  // answer (a wrong address, a full disk) keeps it for the next attempt.
  const bool sent = post.SendRequest(m_url.c_str(), m_fields, nullptr);
  const long code = post.GetResponseCode();
  if (sent && code >= 200 && code < 300) {
    engine::Log("SendRequest log width %idmp suc", hasDump ? 1 : 0);
    std::remove(dump.c_str());
  } else {
    engine::Log("SendRequest log failed");
  }
  std::remove(packed.c_str());
  return true;
}
