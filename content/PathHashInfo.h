// The key of every stored content file: three MPQ string hashes (types 0, 1, 2)
// of its relative path. A plain value type, usable from any thread.
#pragma once

#include <cstdint>

struct PathHashInfo {
  uint32_t hash0 = 0;
  uint32_t hash1 = 0;
  uint32_t hash2 = 0;

  bool operator==(const PathHashInfo& other) const {
    return hash0 == other.hash0 && hash1 == other.hash1 && hash2 == other.hash2;
  }
  bool operator!=(const PathHashInfo& other) const { return !(*this == other); }
};
