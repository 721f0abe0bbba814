// gamecore-host --window on a real X display: a private Xvfb server, input sent
// with xdotool, and what the display shows read back with Xlib.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "XDisplayProbe.h"
#include "engine/Image.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every wait is bounded: a host that never opens its window or never sees an
// event fails the test instead of hanging ctest.
constexpr std::chrono::seconds kStepTimeout(30);

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  *status = pclose(pipe);
  return output;
}

// Sends SIGTERM, then SIGKILL if the child has not gone within the grace time.
void StopChild(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private X server on a display number it picks itself (-displayfd), gone
// with the fixture.
class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("window_host_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m_xvfb = fork();
    ASSERT_GE(m_xvfb, 0);
    if (m_xvfb == 0) {
      close(fds[0]);
      const int log = open((m_dir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients; end of file
    // first means it could not start.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      StopChild(m_xvfb, std::chrono::milliseconds(500));
      m_xvfb = -1;
      GTEST_SKIP() << "Xvfb cannot start here (is the xvfb package installed?): " << ReadFile(m_dir / "xvfb.log");
    }
    m_display = ":" + number;
    int status = 0;
    const std::string version = XDo("version", &status);
    ASSERT_EQ(status, 0) << "xdotool does not run (it comes with setup/packages/platform.txt): " << version;
  }

  void TearDown() override {
    StopChild(m_host, std::chrono::seconds(5));
    StopChild(m_xvfb, std::chrono::seconds(5));
    fs::remove_all(m_dir);
  }

  // Starts gamecore-host in a window on the private display, its output in host.log.
  void StartHost(const std::string& package, const std::string& arguments) {
    const std::string command = "DISPLAY=" + m_display +
                                " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 exec " +
                                GAMECORE_HOST + " " + GAMECORE_TEST_DATA + "/app/" + package +
                                " --window --size 160x100 --storage " + (m_dir / "storage").string() + " " +
                                arguments + " >" + (m_dir / "host.log").string() + " 2>&1";
    m_host = fork();
    ASSERT_GE(m_host, 0);
    if (m_host == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  std::string HostLog() const { return ReadFile(m_dir / "host.log"); }

  // True once the host's output holds the text (count times).
  bool WaitForOutput(const std::string& text, int count = 1) {
    const auto deadline = Clock::now() + kStepTimeout;
    while (Clock::now() < deadline) {
      const std::string log = HostLog();
      int found = 0;
      for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The host's exit status, or -1 when it did not exit in time.
  int WaitForHostExit() {
    const auto deadline = Clock::now() + kStepTimeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_host, &status, WNOHANG) == m_host) {
        m_host = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // xdotool against the private display; its output, and the status in *status.
  std::string XDo(const std::string& arguments, int* status) {
    return RunCommand("DISPLAY=" + m_display + " timeout 20 xdotool " + arguments + " 2>&1", status);
  }

  // The host's window id, once it is mapped.
  unsigned long FindWindow() {
    int status = 0;
    const std::string out = XDo("search --sync --onlyvisible --name '^gamecore$'", &status);
    return status == 0 ? std::strtoul(out.c_str(), nullptr, 10) : 0;
  }

  fs::path m_dir;
  std::string m_display;
  pid_t m_xvfb = -1;
  pid_t m_host = -1;
};

using Pixel = std::array<int, 3>;

// The scene as the test game draws it: red, with a blue top-left quarter.
void ExpectScene(int width, int height, const std::function<Pixel(int, int)>& pixel) {
  const Pixel red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(pixel(width * 3 / 4, height * 3 / 4), red) << "bottom right";
  EXPECT_EQ(pixel(width * 3 / 4, height / 4), red) << "top right";
  EXPECT_EQ(pixel(width / 4, height * 3 / 4), red) << "bottom left";
  EXPECT_EQ(pixel(width / 4, height / 4), blue) << "top left";
}

Pixel At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
  const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
  return Pixel{static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

// In a window on a real display: the host's screenshot and the window's pixels
// on the display show the scene the right way up (a read-back after the swap
// or a frame that never reaches the display would not); a mouse click reaches
// the game's touch handler at the right place; Escape and F1 are the back and
// menu keys; losing and regaining focus pause and resume the game; the game
// then ends itself and the host exits cleanly.
TEST_F(WindowHostTest, ShowsTheSceneAndTakesMouseKeysAndFocus) {
  const std::string shot = (m_dir / "shot.png").string();
  StartHost("window_game", "--frames 3000 --screenshot " + shot + " --at 5");
  ASSERT_TRUE(WaitForOutput("window game running")) << HostLog();
  const unsigned long window = FindWindow();
  ASSERT_NE(window, 0u) << HostLog();

  const std::string png = ReadFile(shot);
  engine::Image image;
  ASSERT_TRUE(image.initWithImageData(reinterpret_cast<const unsigned char*>(png.data()), png.size())) << HostLog();
  ASSERT_EQ(image.getWidth(), 160);
  ASSERT_EQ(image.getHeight(), 100);
  ExpectScene(160, 100, [&](int x, int y) {
    const unsigned char* p = image.getData() + (static_cast<size_t>(y) * 160 + x) * 4;
    return Pixel{p[0], p[1], p[2]};
  });

  std::vector<uint32_t> onScreen;
  ASSERT_TRUE(xtest::ReadWindowPixels(m_display, window, 160, 100, &onScreen));
  ExpectScene(160, 100, [&](int x, int y) { return At(onScreen, 160, x, y); });

  // Window pixel (40, 30) of a 160 x 100 frame is design point (256, 448):
  // scaled by 6.4 and turned to a bottom-left origin.
  int status = 0;
  const std::string id = std::to_string(window);
  XDo("mousemove --sync --window " + id + " 40 30 click 1", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(WaitForOutput("window game touch ended 256 448")) << HostLog();
  EXPECT_NE(HostLog().find("window game touch began 256 448"), std::string::npos) << HostLog();

  XDo("windowfocus --sync " + id + " key Escape F1", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(WaitForOutput("window game key menu")) << HostLog();
  EXPECT_NE(HostLog().find("window game key back"), std::string::npos) << HostLog();

  // Focus to the root window and back.
  const std::string root = std::to_string(xtest::RootWindowOf(m_display));
  XDo("windowfocus " + root, &status);
  ASSERT_TRUE(WaitForOutput("window game deactive")) << HostLog();
  XDo("windowfocus " + id, &status);
  ASSERT_TRUE(WaitForOutput("window game before active")) << HostLog();

  ASSERT_EQ(WaitForHostExit(), 0) << HostLog();
  const std::string log = HostLog();
  EXPECT_NE(log.find("ended_by_game=yes"), std::string::npos) << log;
  EXPECT_NE(log.find("script_errors=0 "), std::string::npos) << log;
  EXPECT_NE(log.find("GLViewSDL: OpenGL ES "), std::string::npos) << log;
  EXPECT_EQ(log.find("screenshot"), std::string::npos) << log;
}

// A window the window manager made larger shows the frame from its
// bottom-left corner, and a click lands where the scene is shown, not where
// it would be in a window of the frame's size. A press held while the window
// loses focus is cancelled, so the next click is a whole new touch.
TEST_F(WindowHostTest, TouchesFollowAResizedWindowAndEndWithFocus) {
  StartHost("window_game", "--frames 100000");
  ASSERT_TRUE(WaitForOutput("window game running")) << HostLog();
  const unsigned long window = FindWindow();
  ASSERT_NE(window, 0u) << HostLog();
  const std::string id = std::to_string(window);
  int status = 0;
  XDo("windowsize --sync " + id + " 200 140", &status);
  ASSERT_EQ(status, 0);
  // The frame's top-left quarter (blue) now starts 40 rows down the window.
  std::vector<uint32_t> onScreen;
  const auto deadline = Clock::now() + kStepTimeout;
  while (Clock::now() < deadline) {
    ASSERT_TRUE(xtest::ReadWindowPixels(m_display, window, 200, 140, &onScreen));
    if (At(onScreen, 200, 40, 65) == Pixel{0, 0, 255}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ExpectScene(160, 100, [&](int x, int y) { return At(onScreen, 200, x, y + 40); });

  // Window (40, 70) is frame (40, 30), design (256, 448).
  XDo("mousemove --sync --window " + id + " 40 70 click 1", &status);
  ASSERT_TRUE(WaitForOutput("window game touch ended 256 448")) << HostLog();
  EXPECT_NE(HostLog().find("window game touch began 256 448"), std::string::npos) << HostLog();

  const std::string root = std::to_string(xtest::RootWindowOf(m_display));
  XDo("windowfocus --sync " + id + " mousedown 1", &status);
  ASSERT_TRUE(WaitForOutput("window game touch began 256 448", 2)) << HostLog();
  XDo("windowfocus " + root, &status);
  ASSERT_TRUE(WaitForOutput("window game touch cancelled 256 448")) << HostLog();
  XDo("mouseup 1", &status);
  // Window (120, 110) is frame (120, 70), design (768, 192).
  XDo("mousemove --sync --window " + id + " 120 110 click 1", &status);
  ASSERT_TRUE(WaitForOutput("window game touch ended 768 192")) << HostLog();
  EXPECT_EQ(HostLog().find("window game touch ended 256 448", HostLog().find("cancelled")), std::string::npos)
      << HostLog();

  ASSERT_TRUE(xtest::CloseWindow(m_display, window));
  ASSERT_EQ(WaitForHostExit(), 0) << HostLog();
}

// The window manager's close button ends the run at once: the host shuts the
// game down and exits cleanly long before its frame limit.
TEST_F(WindowHostTest, ClosingTheWindowEndsTheRun) {
  StartHost("window_game", "--frames 100000");
  ASSERT_TRUE(WaitForOutput("window game running")) << HostLog();
  const unsigned long window = FindWindow();
  ASSERT_NE(window, 0u) << HostLog();
  ASSERT_TRUE(xtest::CloseWindow(m_display, window));
  ASSERT_EQ(WaitForHostExit(), 0) << HostLog();
  EXPECT_NE(HostLog().find("ended_by_game=no"), std::string::npos) << HostLog();
}

// With no display SDL falls back to drawing into memory; the host must refuse
// rather than run a window that no one sees and no input reaches.
TEST(WindowHostNoDisplayTest, RefusesToRunWithoutADisplay) {
  const fs::path storage = fs::temp_directory_path() / ("window_host_none_" + std::to_string(::getpid()));
  int status = 0;
  const std::string out = RunCommand(
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11,wayland,offscreen SDL_AUDIODRIVER=dummy "
                  "ASAN_OPTIONS=detect_leaks=0 timeout 60 ") +
          GAMECORE_HOST + " " + GAMECORE_TEST_DATA + "/app/window_game --window --frames 3 --storage " +
          storage.string() + " 2>&1",
      &status);
  fs::remove_all(storage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
  EXPECT_NE(out.find("GLViewSDL: no display to open a window on (SDL video driver offscreen)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("gamecore-host: no GL view"), std::string::npos) << out;
}

}  // namespace
