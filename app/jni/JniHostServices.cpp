/*
 * Adapts the C-style Java queries to the platform's host services interface. Returned texts are
 * copied into std::string at once, so they outlive the autorelease pool that holds the originals,
 * and numbers pass through unchanged. Strings going to Java are lent by c_str() for the length of
 * the call.
 */
#include "app/jni/JniHostServices.h"

#include <string>

#include "app/jni/JavaQueries.h"
#include "platform/HostServices.h"

namespace {

// A null must not reach the std::string constructor, so it becomes "".
std::string Text(const char* value) { return value != nullptr ? value : std::string(); }

class JniHostServices : public platform::IHostServices {
 public:
  std::string getDeviceID() override { return Text(getDeviceIDJNI()); }
  std::string getOSVersion() override { return Text(getOSVersionJNI()); }
  int getTotalMemory() override { return getTotalMemoryJNI(); }
  int getAvailMemory() override { return getAvailMemoryJNI(); }
  int getNetworkType() override { return getNetworkTypeJNI(); }
  std::string getAbsolutePathOnExternalStorage() override { return Text(getAbsolutePathOnExternalStorageJNI()); }
  std::string getExpansionAPKPath() override { return Text(getExpansionAPKPathJNI()); }
  int getPackageVersionCode() override { return getPackageVersionCodeJNI(); }
  std::string getPackageVersionName() override { return Text(getPackageVersionNameJNI()); }
  long long getInstallTime() override { return getInstallTimeJNI(); }
  void jumpToURL(const std::string& url) override { jumpToURLJNI(url.c_str()); }
  void installPackage(const std::string& path) override { installPackageJNI(path.c_str()); }
  void playVideo(const std::string& path) override { playVideoJNI(path.c_str()); }
};

}  // namespace

// Built on the first call; callers borrow the pointer and must not delete it.
platform::IHostServices* SharedJniHostServices() {
  static JniHostServices services;
  return &services;
}
