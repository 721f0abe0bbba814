// Device facts and host actions behind one interface: on Android the JNI
// implementation asks the Java utility class, on desktop the settings and
// /proc answer and the actions are logged and recorded. The process uses the
// one SharedHostServices() gives; any thread may call it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// What a host hands back when it cannot tell (the fallbacks scripts rely on).
constexpr int kUnknownMemoryMegabytes = 1000;

class IHostServices {
 public:
  virtual ~IHostServices() = default;

  // Texts are empty when the host cannot tell.
  virtual std::string getDeviceID() = 0;
  virtual std::string getOSVersion() = 0;
  // Whole megabytes; kUnknownMemoryMegabytes when the host cannot tell.
  virtual int getTotalMemory() = 0;
  virtual int getAvailMemory() = 0;
  // The host's own code for the connection, passed to scripts unchanged; 0 when unknown.
  virtual int getNetworkType() = 0;
  virtual std::string getAbsolutePathOnExternalStorage() = 0;
  virtual std::string getExpansionAPKPath() = 0;
  virtual int getPackageVersionCode() = 0;  // 0 when unknown
  virtual std::string getPackageVersionName() = 0;
  virtual long long getInstallTime() = 0;  // seconds since 1970; 0 when unknown

  virtual void jumpToURL(const std::string& url) = 0;
  virtual void installPackage(const std::string& path) = 0;
  virtual void playVideo(const std::string& path) = 0;
};

// The process's host services: what SetHostServices installed, else the
// desktop implementation (created on first use).
IHostServices* SharedHostServices();
// Borrowed; null goes back to the desktop implementation. The JNI layer
// installs its own at library load.
void SetHostServices(IHostServices* services);

// Parses a /proc/meminfo-style text: total and available memory in whole
// megabytes (kUnknownMemoryMegabytes for a figure it cannot find).
void ParseMemInfo(const std::string& text, int* totalMegabytes, int* availMegabytes);

// The desktop host: facts from settings, the environment and /proc, actions
// recorded instead of done.
class DesktopHostServices : public IHostServices {
 public:
  struct Request {
    std::string action;  // "jumpToURL", "installPackage" or "playVideo"
    std::string argument;
  };

  // Settings start from the environment: GAMECORE_DEVICE_ID,
  // GAMECORE_NETWORK_TYPE, GAMECORE_VERSION_CODE, GAMECORE_VERSION_NAME,
  // GAMECORE_EXTERNAL_STORAGE, GAMECORE_EXPANSION_PATH, GAMECORE_INSTALL_TIME.
  DesktopHostServices();

  std::string getDeviceID() override;
  std::string getOSVersion() override;
  int getTotalMemory() override;
  int getAvailMemory() override;
  int getNetworkType() override;
  std::string getAbsolutePathOnExternalStorage() override;
  std::string getExpansionAPKPath() override;
  int getPackageVersionCode() override;
  std::string getPackageVersionName() override;
  long long getInstallTime() override;
  void jumpToURL(const std::string& url) override;
  void installPackage(const std::string& path) override;
  void playVideo(const std::string& path) override;

  void setDeviceID(const std::string& id);
  void setNetworkType(int type);
  void setVersion(int code, const std::string& name);
  void setExternalStoragePath(const std::string& path);
  void setExpansionAPKPath(const std::string& path);
  // Where memory figures are read; /proc/meminfo by default.
  void setMemInfoPath(const std::string& path);

  std::vector<Request> getRequests() const;
  void clearRequests();

 private:
  void record(const char* action, const std::string& argument);
  void readMemory(int* total, int* avail) const;

  std::string m_deviceId;
  int m_networkType;
  int m_versionCode;
  std::string m_versionName;
  std::string m_externalStorage;
  std::string m_expansionPath;
  long long m_installTime;
  std::string m_memInfoPath;
  std::vector<Request> m_requests;
  mutable std::mutex m_mutex;
};

}  // namespace platform
