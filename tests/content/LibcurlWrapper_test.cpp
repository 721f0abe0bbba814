#include "content/LibcurlWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "HttpPeers.h"

using namespace httptest;

namespace {

class LibcurlWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_server.StartFaultServer(m_dir.path())) GTEST_SKIP() << "python3 could not run the fault server";
  }
  ScratchDir m_dir;
  ServerProcess m_server;
};

// Catches fields or file parts lost or mislabelled in the multipart body, and
// the 100-continue exchange not being suppressed for a large upload.
TEST_F(LibcurlWrapperTest, PostsFieldsAndFile) {
  const std::string dump = m_dir.File("app.dmp");
  const auto bytes = PatternBytes(2 * 1024 * 1024, 3);
  ASSERT_TRUE(WriteFile(dump, bytes));

  LibcurlWrapper post;
  ASSERT_TRUE(post.Init());
  EXPECT_EQ(post.GetError(), "No Error");
  ASSERT_TRUE(post.AddFile(dump.c_str(), "dump"));
  std::string response;
  const std::map<std::string, std::string> fields = {{"device", "abc 123"}, {"log", "line one&two=3"}};
  ASSERT_TRUE(post.SendRequest(m_server.Url("/upload").c_str(), fields, &response)) << post.GetError();
  EXPECT_EQ(response,
            "expect:none\n"
            "dump|app.dmp|application/octet-stream|2097152|\n"
            "device||text/plain|7|abc 123\n"
            "log||text/plain|14|line one&two=3");
}

// Catches use before Init, a second send on a spent wrapper, and a transfer
// failure reported as success; any answer of the server counts as sent.
TEST_F(LibcurlWrapperTest, SingleUseAndFailures) {
  LibcurlWrapper idle;
  EXPECT_FALSE(idle.AddFile(m_dir.File("x").c_str(), "f"));
  EXPECT_FALSE(idle.SendRequest(m_server.Url("/upload").c_str(), {}, nullptr));

  LibcurlWrapper notFound;
  ASSERT_TRUE(notFound.Init());
  EXPECT_TRUE(notFound.SendRequest(m_server.Url("/status/404").c_str(), {{"a", "b"}}, nullptr));
  EXPECT_FALSE(notFound.SendRequest(m_server.Url("/status/200").c_str(), {{"a", "b"}}, nullptr));

  LibcurlWrapper refused;
  ASSERT_TRUE(refused.Init());
  EXPECT_FALSE(refused.SendRequest(("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/").c_str(),
                                   {{"a", "b"}}, nullptr));
  EXPECT_NE(refused.GetError(), "No Error");

  LibcurlWrapper missingFile;
  ASSERT_TRUE(missingFile.Init());
  EXPECT_FALSE(missingFile.AddFile(m_dir.File("missing.dmp").c_str(), "dump") &&
               missingFile.SendRequest(m_server.Url("/upload").c_str(), {}, nullptr));
}

}  // namespace
