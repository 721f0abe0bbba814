#include "platform/HostServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "../engine/ServicesTestSupport.h"

using platform::DesktopHostServices;

namespace {

// Catches figures read in kilobytes instead of megabytes, a missing
// MemAvailable line breaking the parse, and unreadable text giving 0.
TEST(HostServicesTest, ParsesMemInfo) {
  struct Case {
    const char* text;
    int total, avail;
  };
  const Case cases[] = {
      {"MemTotal:        8048576 kB\nMemFree:  100 kB\nMemAvailable:    2097152 kB\n", 7859, 2048},
      {"MemTotal: 2097152 kB\nMemFree: 524288 kB\nBuffers: 1024 kB\nCached: 523264 kB\n", 2048, 1024},
      {"garbage\n", 1000, 1000},
      {"", 1000, 1000},
  };
  for (const Case& c : cases) {
    int total = 0, avail = 0;
    platform::ParseMemInfo(c.text, &total, &avail);
    EXPECT_EQ(total, c.total) << c.text;
    EXPECT_EQ(avail, c.avail) << c.text;
  }
}

// Catches the desktop host ignoring its settings, reading no real memory
// figure, or doing (rather than recording) host actions.
TEST(HostServicesTest, DesktopAnswersFromSettingsAndRecordsActions) {
  setenv("GAMECORE_DEVICE_ID", "test-device-42", 1);
  setenv("GAMECORE_NETWORK_TYPE", "3", 1);
  setenv("GAMECORE_VERSION_CODE", "not-a-number", 1);
  DesktopHostServices host;
  EXPECT_EQ(host.getDeviceID(), "test-device-42");
  EXPECT_EQ(host.getNetworkType(), 3);
  EXPECT_EQ(host.getPackageVersionCode(), 1);  // a malformed setting keeps the default
  EXPECT_EQ(host.getOSVersion().rfind("Linux ", 0), 0u);
  EXPECT_GT(host.getTotalMemory(), 0);
  EXPECT_NE(host.getTotalMemory(), platform::kUnknownMemoryMegabytes);
  EXPECT_LE(host.getAvailMemory(), host.getTotalMemory());
  EXPECT_GT(host.getInstallTime(), 0);

  testsupport::ScratchFolder scratch;
  testsupport::WriteFile(scratch / "meminfo", "MemTotal: 614400 kB\nMemAvailable: 102400 kB\n");
  host.setMemInfoPath(scratch / "meminfo");
  EXPECT_EQ(host.getTotalMemory(), 600);
  EXPECT_EQ(host.getAvailMemory(), 100);
  host.setMemInfoPath(scratch / "missing");
  EXPECT_EQ(host.getTotalMemory(), platform::kUnknownMemoryMegabytes);

  host.setVersion(17, "1.7.0");
  EXPECT_EQ(host.getPackageVersionName(), "1.7.0");
  host.jumpToURL("http://localhost/notice");
  host.installPackage("/tmp/new.apk");
  host.playVideo("media/intro.mp4");
  auto requests = host.getRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].action, "jumpToURL");
  EXPECT_EQ(requests[0].argument, "http://localhost/notice");
  EXPECT_EQ(requests[1].action, "installPackage");
  EXPECT_EQ(requests[2].argument, "media/intro.mp4");
}

struct FakeHost : DesktopHostServices {
  int getNetworkType() override { return 77; }
};

// Catches an installed implementation (the JNI one) being bypassed.
TEST(HostServicesTest, InstalledImplementationIsUsed) {
  FakeHost fake;
  platform::SetHostServices(&fake);
  EXPECT_EQ(platform::SharedHostServices()->getNetworkType(), 77);
  platform::SetHostServices(nullptr);
  EXPECT_NE(platform::SharedHostServices(), &fake);
}

}  // namespace
