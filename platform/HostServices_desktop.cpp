/*
 * Answers host queries on desktop from fields filled once from the environment and changed later
 * through the setters, while the OS version comes from uname and the memory figures are read
 * afresh from a file at each query. One mutex guards the fields and the request list, so the
 * getters hand out copies. Actions all pass through record, which logs them and adds them to a
 * list that callers can fetch and clear.
 */
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "platform/HostServices.h"

namespace platform {
namespace {

// A desktop is taken to be on a fixed, unmetered line unless told otherwise.
constexpr int kDefaultDesktopNetworkType = 1;

// A variable set to an empty text counts as unset and gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The text must be a base 10 number to its very end: "12" gives 12, but "12x" stops at the x and
// gives the fallback.
long long EnvNumberOr(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  long long number = std::strtoll(value, &end, 10);
  return end && *end == '\0' ? number : fallback;
}

// Modification time of the running program's own file, or 0 when it cannot be read.
long long ExecutableTime() {
  struct stat info;
  return stat("/proc/self/exe", &info) == 0 ? static_cast<long long>(info.st_mtime) : 0;
}

}  // namespace

// ExecutableTime() is passed as an argument, so the file is looked up even when
// GAMECORE_INSTALL_TIME is set.
DesktopHostServices::DesktopHostServices()
    : m_deviceId(EnvOr("GAMECORE_DEVICE_ID", "gamecore-desktop")),
      m_networkType(static_cast<int>(EnvNumberOr("GAMECORE_NETWORK_TYPE", kDefaultDesktopNetworkType))),
      m_versionCode(static_cast<int>(EnvNumberOr("GAMECORE_VERSION_CODE", 1))),
      m_versionName(EnvOr("GAMECORE_VERSION_NAME", "1.0")),
      m_externalStorage(EnvOr("GAMECORE_EXTERNAL_STORAGE", "")),
      m_expansionPath(EnvOr("GAMECORE_EXPANSION_PATH", "")),
      m_installTime(EnvNumberOr("GAMECORE_INSTALL_TIME", ExecutableTime())),
      m_memInfoPath("/proc/meminfo") {}

std::string DesktopHostServices::getDeviceID() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deviceId;
}

std::string DesktopHostServices::getOSVersion() {
  struct utsname names;
  // Kernel name and release are joined by a space: "Linux" and "6.1.0" give "Linux 6.1.0".
  if (uname(&names) != 0) return std::string();
  return std::string(names.sysname) + " " + names.release;
}

void DesktopHostServices::readMemory(int* total, int* avail) const {
  std::string path;
  {
    // The lock covers only the copy of the path, so a slow file read does not hold up the other
    // getters and setters.
    std::lock_guard<std::mutex> lock(m_mutex);
    path = m_memInfoPath;
  }
  *total = *avail = kUnknownMemoryMegabytes;
  std::ifstream in(path);
  // A file that does not open leaves both results at the unknown value set above.
  if (in) ParseMemInfo(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), total, avail);
}

int DesktopHostServices::getTotalMemory() {
  int total = 0, avail = 0;
  // Each query reads the file again and drops the other figure, so a total and an available figure
  // fetched one after the other come from two separate reads.
  readMemory(&total, &avail);
  return total;
}

int DesktopHostServices::getAvailMemory() {
  int total = 0, avail = 0;
  readMemory(&total, &avail);
  return avail;
}

int DesktopHostServices::getNetworkType() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_networkType;
}

std::string DesktopHostServices::getAbsolutePathOnExternalStorage() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_externalStorage;
}

std::string DesktopHostServices::getExpansionAPKPath() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_expansionPath;
}

int DesktopHostServices::getPackageVersionCode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_versionCode;
}

std::string DesktopHostServices::getPackageVersionName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_versionName;
}

long long DesktopHostServices::getInstallTime() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_installTime;
}

void DesktopHostServices::record(const char* action, const std::string& argument) {
  // Logged before the mutex is taken, so the logger does not run under the lock.
  engine::Log("HostServices: %s(%s) is not carried out on desktop", action, argument.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(Request{action, argument});
}

void DesktopHostServices::jumpToURL(const std::string& url) { record("jumpToURL", url); }
void DesktopHostServices::installPackage(const std::string& path) { record("installPackage", path); }
void DesktopHostServices::playVideo(const std::string& path) { record("playVideo", path); }

void DesktopHostServices::setDeviceID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceId = id;
}

void DesktopHostServices::setNetworkType(int type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_networkType = type;
}

void DesktopHostServices::setVersion(int code, const std::string& name) {
  // Both fields change under one hold of the lock, so no getter runs between the two assignments.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_versionCode = code;
  m_versionName = name;
}

void DesktopHostServices::setExternalStoragePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_externalStorage = path;
}

void DesktopHostServices::setExpansionAPKPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_expansionPath = path;
}

// Takes effect at the next memory query, since the path is looked up each time.
void DesktopHostServices::setMemInfoPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_memInfoPath = path;
}

// The copy lets the caller walk the list while other threads go on recording.
std::vector<DesktopHostServices::Request> DesktopHostServices::getRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

// Also drops requests recorded since the last getRequests.
void DesktopHostServices::clearRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.clear();
}

}  // namespace platform
