/*
 * Gives the process one current IHostServices and parses memory figures from meminfo-style text.
 * SharedHostServices returns the installed object, or a built-in desktop one made on first use;
 * installing null brings the desktop one back. The pointer is atomic and merely borrowed, so an
 * installed object must outlive its use.
 */
#include "platform/HostServices.h"

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace platform {
namespace {

std::atomic<IHostServices*> g_installed{nullptr};

}  // namespace

IHostServices* SharedHostServices() {
  if (IHostServices* installed = g_installed.load()) return installed;
  static DesktopHostServices desktop;
  return &desktop;
}

void SetHostServices(IHostServices* services) { g_installed.store(services); }

void ParseMemInfo(const std::string& text, int* totalMegabytes, int* availMegabytes) {
  *totalMegabytes = kUnknownMemoryMegabytes;
  *availMegabytes = kUnknownMemoryMegabytes;
  // -1 means the line was not seen, so a MemFree of 0 still counts as a reading.
  long long freeKb = -1, buffersKb = -1, cachedKb = -1;
  bool haveAvailable = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    long long kilobytes = 0;
    // Skips lines without a number after the key. Kilobytes are rounded down: 2047 gives 1
    // megabyte.
    if (!(fields >> key >> kilobytes) || kilobytes < 0) continue;
    int megabytes = static_cast<int>(kilobytes / 1024);
    if (key == "MemTotal:") *totalMegabytes = megabytes;
    if (key == "MemAvailable:") *availMegabytes = megabytes, haveAvailable = true;
    if (key == "MemFree:") freeKb = kilobytes;
    if (key == "Buffers:") buffersKb = kilobytes;
    if (key == "Cached:") cachedKb = kilobytes;
  }
  // Kernels before 3.14 have no MemAvailable; free + buffers + cache is the
  // figure Android's own memory info reports there.
  if (!haveAvailable && freeKb >= 0)
    *availMegabytes = static_cast<int>((freeKb + (buffersKb > 0 ? buffersKb : 0) + (cachedKb > 0 ? cachedKb : 0)) / 1024);
}

}  // namespace platform
