#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Image.h"

#include "TestCommands.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunCommand;

// gamecore-host runs a package headless through the host entry points: the
// game ends itself, the summary counts frames and script errors, a tap reaches
// the scene, pause/resume reach the scripts (the paused frame runs no
// "Update"), the screenshot shows the frame and the run log has the lines.
TEST(GameHostToolTest, RunsAPackageUntilItEnds) {
  const fs::path dir = fs::temp_directory_path() / ("host_tool_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string shot = (dir / "shot.png").string();
  int status = 0;
  const std::string out =
      RunCommand(std::string("EGL_PLATFORM=surfaceless ASAN_OPTIONS=detect_leaks=0 ") + GAMECORE_HOST + " " +
              GAMECORE_TEST_DATA + "/app/host_game --frames 50 --size 160x100 --no-pacing --storage " +
              (dir / "storage").string() + " --tap 2:40:30 --pause-at 3 --resume-at 4 --screenshot " + shot +
              " --at 1 2>&1",
          &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("frames=7 "), std::string::npos) << out;
  EXPECT_NE(out.find("script_errors=1 "), std::string::npos) << out;
  EXPECT_NE(out.find("ended_by_game=yes"), std::string::npos) << out;
  EXPECT_NE(out.find("host game touch began"), std::string::npos) << out;
  EXPECT_LT(out.find("host game deactive"), out.find("host game before active")) << out;

  std::ifstream file(shot, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  engine::Image image;
  ASSERT_TRUE(image.initWithImageData(bytes.data(), bytes.size())) << out;
  EXPECT_EQ(image.getWidth(), 160);
  EXPECT_EQ(image.getHeight(), 100);
  const unsigned char* center = image.getData() + (50 * 160 + 80) * 4;
  EXPECT_EQ(center[0], 255);
  EXPECT_EQ(center[1], 0);
  EXPECT_EQ(center[2], 0);
  // The run log, in the writable folder.
  std::ifstream log(dir / "storage" / "log.txt");
  const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("\nhost game touch began "), std::string::npos) << logText;
  fs::remove_all(dir);
}

// Bad command lines are refused with the usage text, and a missing package is reported.
TEST(GameHostToolTest, RefusesBadArguments) {
  int status = 0;
  std::string out = RunCommand(std::string(GAMECORE_HOST) + " --size 10 2>&1", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(out.find("usage: gamecore-host"), std::string::npos);
  out = RunCommand(std::string("ASAN_OPTIONS=detect_leaks=0 ") + GAMECORE_HOST + " /no/such/package 2>&1", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(out.find("no game package at /no/such/package"), std::string::npos) << out;
}

}  // namespace
