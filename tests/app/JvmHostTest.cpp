#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the Java test host against libgamecore.so with one set of host classes.
class JvmHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("jvm_host_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "storage");
    fs::create_directories(m_dir / "dumps");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string RunHost(const char* classes) {
    std::string command = std::string(JVM_ENV) + " java -Xss4m -cp " + classes + " com.gamecore.test.TestHost " +
                          GAMECORE_LIBRARY + " " + GAMECORE_TEST_DATA + "/app/jvm_game " +
                          (m_dir / "storage").string() + " " + (m_dir / "dumps").string() + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    m_status = pclose(pipe);
    return output;
  }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  fs::path m_dir;
  int m_status = -1;
};

// The full host: launch once with the host's facts, frames reach "Update",
// lifecycle calls reach the scripts in order, a re-created surface does not
// launch again, and the game ends on nativeEndGame.
TEST_F(JvmHostTest, FullHostDrivesTheGame) {
  const std::string out = RunHost(JAVA_CLASSES_FULL);
  ASSERT_TRUE(WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0) << out;
  EXPECT_NE(out.find("java provider installed"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "jvm start total=2048 avail=512 net=3 device=jvm-device"), 1) << out;
  EXPECT_NE(out.find("java url game://store"), std::string::npos) << out;
  EXPECT_NE(out.find("jvm bridge bridge:42:true:0.5 / the Java method threw / method not found"), std::string::npos)
      << out;
  // Three frames, one after resume, one after the re-created surface; none after the end.
  EXPECT_EQ(Count(out, "jvm update "), 5) << out;
  const std::size_t network = out.find("jvm network 3");
  const std::size_t deactive = out.find("jvm deactive");
  const std::size_t before = out.find("jvm beforeactive");
  ASSERT_NE(network, std::string::npos) << out;
  ASSERT_NE(deactive, std::string::npos) << out;
  ASSERT_NE(before, std::string::npos) << out;
  EXPECT_LT(network, deactive);
  EXPECT_LT(deactive, before);
  EXPECT_EQ(out.find("error to get methodInfo"), std::string::npos) << out;
  EXPECT_NE(out.find("java done"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(m_dir / "storage")) << out;
}

// An old host lacking most utility methods and the interval method: the
// fallbacks (1000 MB, no device id, the class's own network type) and the
// interval's log line show, and nothing else breaks.
TEST_F(JvmHostTest, LackingHostGetsFallbacks) {
  const std::string out = RunHost(JAVA_CLASSES_LACKING);
  ASSERT_TRUE(WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0) << out;
  EXPECT_NE(out.find("java no provider"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "jvm start total=1000 avail=1000 net=7 device=nil"), 1) << out;
  EXPECT_NE(out.find("setAnimationIntervalJNI"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "error to get methodInfo"), 1) << out;
  EXPECT_EQ(Count(out, "jvm update "), 5) << out;
  EXPECT_NE(out.find("java done"), std::string::npos) << out;
}

}  // namespace
