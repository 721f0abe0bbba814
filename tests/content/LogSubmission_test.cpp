// The run log and the log post: previous-run buffer rules, the line cap, and
// posts with and without a crash dump received by the fault server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "UpdateTestSupport.h"
#include "content/LogFile.h"
#include "engine/FileService.h"
#include "engine/Log.h"
#include "resource/ResService.h"

using namespace update_test;

namespace {

class LogSubmissionTest : public UpdateFixture {
 protected:
  void TearDown() override {
    LogFile::sharedLogFile()->Uninstall();
    UpdateFixture::TearDown();
  }
  // Starts a run whose previous log was text.
  void StartRun(const std::string& previous) {
    LogFile::sharedLogFile()->Uninstall();
    WriteText(m_root + "/writable/log.txt", previous);
    LogFile::sharedLogFile()->Install(m_buffer);
    engine::Log("first line of the run");
  }
  // Waits until the task worker has run what was queued before this call.
  void Drain(const std::string& marker) {
    ResService::sharedResService()->PostHttpTask(s_faults->Url("/record/" + marker).c_str(), {{"m", "1"}});
    ASSERT_TRUE(PumpUntil([&] { return Exists(s_dir->File("www/" + marker)); }));
  }
  std::string Received(const std::string& name) const { return ReadText(s_dir->File("www/" + name)); }

  char m_buffer[LogFile::kPreviousLogBytes];
};

// Catches a previous log kept although it is too short, cut at the wrong
// length, left unterminated, or a run log that outgrows its line cap.
TEST_F(LogSubmissionTest, PreviousLogKeptByItsSizeAndLinesCapped) {
  struct Case {
    std::size_t size;
    std::size_t kept;
  } cases[] = {{400, 0}, {512, 0}, {600, 600}, {10239, 10239}, {20000, 10239}};
  for (const Case& c : cases) {
    const std::string previous = Noise(c.size, unsigned(c.size)).substr(0, c.size);
    std::string text(previous.size(), 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (previous[i] & 15));
    StartRun(text);
    EXPECT_EQ(text.substr(0, c.kept), LogFile::sharedLogFile()->GetPreviousLog()) << c.size;
  }
  for (int i = 0; i < 400; ++i) engine::Log("line %d", i);
  LogFile::sharedLogFile()->Uninstall();
  const std::string log = ReadText(m_root + "/writable/log.txt");
  EXPECT_EQ(LogFile::kMaxLines, std::count(log.begin(), log.end(), '\n'));
  EXPECT_EQ(0u, log.find("first line of the run\nline 0\n"));
}

// Catches a dump not sent as a deflated "dmp" part, dump files left after a
// good post, and a dump deleted after a failed post or an error answer.
TEST_F(LogSubmissionTest, DumpPostedAsMultipartThenRemoved) {
  StartRun(std::string(700, 'p'));
  std::string dump;
  for (int i = 0; i < 2000; ++i) dump += "frame " + std::to_string(i % 37) + " at 0x7f00\n";
  WriteText(External("app.dmp"), dump);

  const int dead = httptest::FreeLoopbackPort();
  m_manager->SubmitLog(("http://127.0.0.1:" + std::to_string(dead) + "/none").c_str(), {{"user", "7"}});
  m_manager->SubmitLog(s_faults->Url("/status/500").c_str(), {{"user", "7"}});
  Drain("marker1");
  EXPECT_TRUE(Exists(External("app.dmp")));
  EXPECT_FALSE(Exists(External("app.dmpz")));

  m_manager->SubmitLog(s_faults->Url("/record/post").c_str(), {{"user", "7"}, {"zone", "north"}});
  ASSERT_TRUE(PumpUntil([&] { return !Exists(External("app.dmp")); }));
  EXPECT_FALSE(Exists(External("app.dmpz")));
  const std::string summary = Received("post");
  EXPECT_NE(std::string::npos, summary.find("expect:none"));
  EXPECT_NE(std::string::npos, summary.find("user||text/plain|1|7"));
  EXPECT_NE(std::string::npos, summary.find("zone||text/plain|5|north"));
  EXPECT_NE(std::string::npos, summary.find("dmp|app.dmpz|application/octet-stream|"));
  EXPECT_EQ(std::string(700, 'p'), Received("post.log"));
  const std::string packed = Received("post.dmp");
  std::string inflated(dump.size() + 16, '\0');
  uLongf length = inflated.size();
  ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &length,
                             reinterpret_cast<const Bytef*>(packed.data()), packed.size()));
  inflated.resize(length);
  EXPECT_EQ(dump, inflated);
}

// Catches a post made for a short log without a dump, and the previous run's
// log sent over the script's own "log" field.
TEST_F(LogSubmissionTest, ShortLogPostsNothingScriptLogWins) {
  StartRun(std::string(400, 'p'));  // too short to be kept
  m_manager->SubmitLog(s_faults->Url("/record/short1").c_str(), {});
  StartRun(std::string(600, 'p'));
  m_manager->SubmitLog(s_faults->Url("/record/short2").c_str(), {{"log", "tiny"}});
  Drain("marker2");
  EXPECT_FALSE(Exists(s_dir->File("www/short1")));
  EXPECT_FALSE(Exists(s_dir->File("www/short2")));

  const std::string mine(300, 'm');
  m_manager->SubmitLog(s_faults->Url("/record/own").c_str(), {{"log", mine}});
  Drain("marker3");
  EXPECT_EQ(mine, Received("own.log"));
}

}  // namespace
