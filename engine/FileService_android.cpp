#include <cstdlib>
#include <string>

#include "engine/FileService_internal.h"

namespace engine {
namespace detail {

// The Java host sets the real folders at start (files dir and external storage);
// this only keeps paths well-formed before it has.
std::string DefaultHostDataFolder() {
  const char* storage = std::getenv("EXTERNAL_STORAGE");
  std::string folder = (storage && *storage) ? storage : "/sdcard";
  if (folder.back() != '/') folder += '/';
  return folder + "gamecore/";
}

}  // namespace detail
}  // namespace engine
