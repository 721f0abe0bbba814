/*
 * Picks the desktop data folder: a non-empty GAMECORE_DATA_DIR wins, otherwise "gamecore-data" in
 * the working folder, or in /tmp when getcwd fails; a missing final slash is added.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/FileService_internal.h"

namespace engine {
namespace detail {

std::string DefaultHostDataFolder() {
  std::string folder;
  if (const char* fromEnv = std::getenv("GAMECORE_DATA_DIR"); fromEnv && *fromEnv) {
    folder = fromEnv;
  } else {
    char cwd[4096];
    folder = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
    folder += "/gamecore-data";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace detail
}  // namespace engine
