// One content record without its body, as the content databases hold it.
// A plain value type; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "content/PathHashInfo.h"

struct DbFileInfo {
  uint32_t hash0 = 0;
  uint32_t hash1 = 0;
  uint32_t hash2 = 0;
  int version = 0;
  std::string file_name;
  std::string file_md5;
  int data_type = 0;
  int data_len = 0;
  int zip_flag = 0;
  int unzip_len = 0;
  int crypto_flag = 0;
  int ctl_flag = 0;

  PathHashInfo HashInfo() const { return PathHashInfo{hash0, hash1, hash2}; }
  void SetHashInfo(const PathHashInfo& info) {
    hash0 = info.hash0;
    hash1 = info.hash1;
    hash2 = info.hash2;
  }
};
