/*
 * Joins the root and a resource name into a path and loads that file whole into one new[] block.
 * Failures at any step give null with size 0.
 */
#include "resource/DirectoryResFileSource.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The request names are cut to 255 characters; roots are short folders.
constexpr size_t kMaxPathBytes = 1024;

}  // namespace

unsigned char* DirectoryResFileSource::ReadWholeFile(const char* path, unsigned long* size) {
  if (size) *size = 0;
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  unsigned char* bytes = nullptr;
  // Stays -1 when the seek fails, which skips the allocation below.
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    // The extra byte holds the terminating zero, so an empty file gives a one-byte block with size
    // 0 rather than null.
    bytes = new (std::nothrow) unsigned char[static_cast<size_t>(length) + 1];
    if (bytes && std::fread(bytes, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      delete[] bytes;
      bytes = nullptr;
    }
  }
  std::fclose(file);
  if (!bytes) return nullptr;
  bytes[length] = 0;
  if (size) *size = static_cast<unsigned long>(length);
  return bytes;
}

unsigned char* DirectoryResFileSource::ReadResFile(const char* name, unsigned long* size, bool onWorker) {
  char path[kMaxPathBytes];
  const int n = std::snprintf(path, sizeof path, "%s%s", m_root.c_str(), name);
  // snprintf returns the length it needed, so 1024 or more means the path was cut and could name a
  // different file.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    if (size) *size = 0;
    return nullptr;
  }
  return ReadWholeFile(path, size);
}
