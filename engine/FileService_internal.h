// What the file service asks of its platform file (FileService_linux.cpp or
// FileService_android.cpp). Engine-internal.
#pragma once

#include <string>

namespace engine {
namespace detail {

// Absolute folder, ending with '/', under which the writable and external
// storage folders sit until the host sets them.
std::string DefaultHostDataFolder();

}  // namespace detail
}  // namespace engine
