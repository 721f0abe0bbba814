// File-system and path helpers of the content store, the update manager and
// the log upload. Static and stateless; any thread. Paths are byte strings,
// absolute ones begin with '/'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/PathHashInfo.h"

class PathTool {
 public:
  // True for an existing file or directory.
  static bool IsFileExsit(const char* path);
  // The size when the path exists; size 0 and false otherwise.
  static bool GetFileSize(const char* path, uint32_t& size);
  static bool DeleteFileInDisk(const char* path);
  // Creates every missing directory of path; false when a component exists
  // and is not a directory, or the path is too long.
  static bool CreateDirectoryInDisk(const char* path);
  // The path without its last component ("" for a single component).
  static std::string GetParentPath(const char* path);
  // Writes length bytes as a new file (creating its folders); logs the outcome.
  static bool CopyFileToTarget(const void* data, uint32_t length, const char* target);
  // 32 lower-case hex digits; a file that cannot be read gives 32 zeros.
  static std::string GetFileMd5(const char* path);

  static PathHashInfo GetPathHashInfo(const char* path);
  static void GetPathHashInfo(PathHashInfo& out, const char* path);

  // Components at '/' (after '\\' became '/'), empty ones dropped, a leading
  // "http://" or "ftp://" kept with the first component.
  static std::vector<std::string> SplitPath(const char* path);
};
