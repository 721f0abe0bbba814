#include "content/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HttpPeers.h"

using namespace httptest;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kBigFileBytes = 300000;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new ScratchDir();
    std::filesystem::create_directories(s_dir->File("www"));
    s_big = new Bytes(PatternBytes(kBigFileBytes, 7));
    WriteFile(s_dir->File("www/big.bin"), *s_big);
    for (std::size_t n : {0, 1, 4095, 4096, 4097}) {
      WriteFile(s_dir->File("www/size" + std::to_string(n) + ".bin"), PatternBytes(n, unsigned(n)));
    }
    s_nginx = new ServerProcess();
    if (!s_nginx->StartNginx(s_dir->File("www"), s_dir->path())) s_nginx->Stop();
    s_faults = new ServerProcess();
    if (!s_faults->StartFaultServer(s_dir->File("www"))) s_faults->Stop();
  }
  static void TearDownTestSuite() {
    delete s_nginx;
    delete s_faults;
    delete s_big;
    delete s_dir;
  }
  void SetUp() override {
    if (!WaitForPort(s_nginx->port(), 100)) GTEST_SKIP() << "nginx (/usr/sbin/nginx) could not be started";
    if (!WaitForPort(s_faults->port(), 100)) GTEST_SKIP() << "python3 could not run the fault server";
  }

  static std::string Nginx(const std::string& path) { return s_nginx->Url(path); }
  static std::string Faults(const std::string& path) { return s_faults->Url(path); }
  static std::string Text(const HttpClient& c) {
    return std::string(reinterpret_cast<const char*>(c.GetData()), c.GetDataLength());
  }

  static ScratchDir* s_dir;
  static Bytes* s_big;
  static ServerProcess* s_nginx;
  static ServerProcess* s_faults;
};

ScratchDir* HttpClientTest::s_dir = nullptr;
Bytes* HttpClientTest::s_big = nullptr;
ServerProcess* HttpClientTest::s_nginx = nullptr;
ServerProcess* HttpClientTest::s_faults = nullptr;

// Catches the growing receive buffer losing or misplacing bytes at power-of-two
// edges, and a body not followed by its zero byte.
TEST_F(HttpClientTest, BodiesIntoMemory) {
  for (std::size_t n : {0, 1, 4095, 4096, 4097}) {
    HttpClient client;
    ASSERT_TRUE(client.sendRequest(Nginx("/size" + std::to_string(n) + ".bin").c_str(), false, nullptr, ""))
        << n << ": " << client.GetError();
    const Bytes expected = PatternBytes(n, unsigned(n));
    ASSERT_EQ(client.GetDataLength(), n);
    EXPECT_EQ(Bytes(client.GetData(), client.GetData() + n), expected);
    EXPECT_EQ(client.GetData()[n], 0);
    std::unique_ptr<unsigned char[]> copy(client.CopyData());
    ASSERT_TRUE(copy);
    EXPECT_EQ(0, n ? std::memcmp(copy.get(), expected.data(), n) : 0);
    EXPECT_EQ(copy[n], 0);
  }
  // A second request on the same client starts from an empty buffer.
  HttpClient client;
  ASSERT_TRUE(client.sendRequest(Nginx("/big.bin").c_str(), false, nullptr, ""));
  ASSERT_TRUE(client.sendRequest(Nginx("/size1.bin").c_str(), false, nullptr, ""));
  EXPECT_EQ(client.GetDataLength(), 1u);
}

// Catches a failure answer counted as success: only 200 and 206 are.
TEST_F(HttpClientTest, OnlyOkAndPartialSucceed) {
  const std::vector<std::pair<int, bool>> cases = {{200, true}, {206, true}, {204, false}, {304, false},
                                                   {404, false}, {500, false}};
  for (const auto& [code, ok] : cases) {
    HttpClient client;
    EXPECT_EQ(client.sendRequest(Faults("/status/" + std::to_string(code)).c_str(), false, nullptr, ""), ok)
        << code;
    EXPECT_EQ(client.GetResponseCode(), code);
  }
  HttpClient refused;
  EXPECT_FALSE(refused.sendRequest(("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/").c_str(),
                                   false, nullptr, ""));
}

HttpRequestInfo* NewInfo(const std::string& url) {
  HttpRequestInfo* info = new HttpRequestInfo();
  std::snprintf(info->url, sizeof info->url, "%s", url.c_str());
  info->timeout = -1;
  return info;
}

void AddQuery(HttpRequestInfo& info, const char* name, const char* value) {
  std::snprintf(info.queryFieldNames[info.queryFieldCount], HttpRequestInfo::kTextBytes, "%s", name);
  std::snprintf(info.queryFieldValues[info.queryFieldCount], HttpRequestInfo::kTextBytes, "%s", value);
  ++info.queryFieldCount;
}

void AddPost(HttpRequestInfo& info, const char* name, const char* value) {
  std::snprintf(info.postFieldNames[info.postFieldCount], HttpRequestInfo::kTextBytes, "%s", name);
  std::snprintf(info.postFieldValues[info.postFieldCount], HttpRequestInfo::kPostValueBytes, "%s", value);
  ++info.postFieldCount;
}

// Catches a "?" on a url without fields, a wrong join, and a value that adds a
// field of its own: the server must see exactly the fields that were given.
TEST_F(HttpClientTest, QueryAndPostFields) {
  HttpClient client;
  std::unique_ptr<HttpRequestInfo> info(NewInfo(Faults("/echo")));
  EXPECT_EQ(HttpRequestUrl(client, *info), Faults("/echo"));
  AddQuery(*info, "a", "1");
  AddQuery(*info, "b", "2");
  EXPECT_EQ(HttpRequestUrl(client, *info), Faults("/echo") + "?a=1&b=2");

  AddQuery(*info, "c", "x&admin=1 #");
  AddPost(*info, "name", "Ann Lee");
  AddPost(*info, "note", "a=b&c");
  info->post = true;
  const std::string url = HttpRequestUrl(client, *info);
  const std::string body = HttpPostBody(client, *info);
  ASSERT_TRUE(client.sendRequest(url.c_str(), info->post, body.c_str(), "http://game.example/"));
  EXPECT_EQ(Text(client), "POST\n/echo?a=1&b=2&c=x%26admin%3D1%20%23\nhttp://game.example/\n\n"
                          "name=Ann%20Lee&note=a%3Db%26c");
}

// Catches a resumed download that asks for the wrong range or overwrites the
// bytes present, and the loss of what a cut connection delivered.
TEST_F(HttpClientTest, CutDownloadResumesFromBytesPresent) {
  const std::string path = s_dir->File("resumed.bin");
  std::filesystem::remove(path);
  HttpClient first;
  bool writeError = true;
  EXPECT_FALSE(HttpDownloadToFile(first, Faults("/cut/big.bin").c_str(), path.c_str(), "", &writeError));
  EXPECT_FALSE(writeError);
  const Bytes part = ReadFile(path);
  ASSERT_EQ(part.size(), kBigFileBytes / 2);
  EXPECT_EQ(part, Bytes(s_big->begin(), s_big->begin() + part.size()));

  HttpClient second;
  ASSERT_TRUE(HttpDownloadToFile(second, Nginx("/big.bin").c_str(), path.c_str(), "", &writeError))
      << second.GetError();
  EXPECT_EQ(second.GetResponseCode(), 206);
  EXPECT_EQ(ReadFile(path), *s_big);
}

// Catches the header a resume sends: 1000 bytes present ask for "bytes=1000-".
// The echo server ignores ranges and answers 200, so the file is rewritten
// with its answer rather than appended to.
TEST_F(HttpClientTest, ResumeAsksForRangeFromFileSize) {
  const std::string path = s_dir->File("echoed.txt");
  WriteFile(path, Bytes(1000, 'z'));
  HttpClient client;
  ASSERT_TRUE(HttpDownloadToFile(client, Faults("/echo").c_str(), path.c_str(), "", nullptr));
  const Bytes got = ReadFile(path);
  EXPECT_EQ(std::string(got.begin(), got.end()), "GET\n/echo\n\nbytes=1000-\n");
}

// Catches a corrupt file when the server ignores Range (200 with the whole
// body after 1000 bytes present), and an error page written into the file.
TEST_F(HttpClientTest, WholeBodyOrErrorNeverAppended) {
  const std::string path = s_dir->File("norange.bin");
  WriteFile(path, Bytes(s_big->begin(), s_big->begin() + 1000));
  HttpClient client;
  ASSERT_TRUE(HttpDownloadToFile(client, Faults("/norange/big.bin").c_str(), path.c_str(), "", nullptr));
  EXPECT_EQ(client.GetResponseCode(), 200);
  EXPECT_EQ(ReadFile(path), *s_big);

  const Bytes present(s_big->begin(), s_big->begin() + 1000);
  WriteFile(path, present);
  HttpClient missing;
  EXPECT_FALSE(HttpDownloadToFile(missing, Faults("/status/404").c_str(), path.c_str(), "", nullptr));
  EXPECT_EQ(ReadFile(path), present);

  bool writeError = false;
  HttpClient nowhere;
  EXPECT_FALSE(HttpDownloadToFile(nowhere, Nginx("/big.bin").c_str(), s_dir->File("no/such/dir/f").c_str(), "",
                                  &writeError));
  EXPECT_TRUE(writeError);
}

// Catches a time limit that is not applied: a trickling server must be cut
// off near the overall limit, not after its minute.
TEST_F(HttpClientTest, SlowServerHitsTimeLimit) {
  HttpClient client;
  client.setTimeOut(1000, 500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.sendRequest(Faults("/slow").c_str(), false, nullptr, ""));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

struct ProgressLog {
  double received = 0;
  double lastTotal = 0;
  int calls = 0;
  int abortAfter = -1;
};

int CountProgress(void* data, double delta, double total) {
  ProgressLog* log = static_cast<ProgressLog*>(data);
  log->received += delta;
  log->lastTotal = total;
  ++log->calls;
  return log->abortAfter >= 0 && log->calls > log->abortAfter;
}

// Catches progress reported as running totals instead of deltas, and an abort
// from the progress function that does not end the transfer.
TEST_F(HttpClientTest, ProgressDeltasAndAbort) {
  HttpClient client;
  ProgressLog log;
  client.setProgressFunc(&CountProgress, &log);
  ASSERT_TRUE(client.sendRequest(Nginx("/big.bin").c_str(), false, nullptr, ""));
  EXPECT_EQ(log.received, double(kBigFileBytes));
  EXPECT_EQ(log.lastTotal, double(kBigFileBytes));

  HttpClient stopped;
  ProgressLog stopLog;
  stopLog.abortAfter = 0;
  stopped.setProgressFunc(&CountProgress, &stopLog);
  stopped.setTimeOut(1000, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stopped.sendRequest(Faults("/slow").c_str(), false, nullptr, ""));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(stopLog.calls, 1);
}

// Catches redirects not followed, and a server's redirect reaching a local file.
TEST_F(HttpClientTest, RedirectsStayOnTheWeb) {
  HttpClient client;
  ASSERT_TRUE(client.sendRequest(Faults("/redirect?to=" + Nginx("/size4097.bin")).c_str(), false, nullptr, ""));
  EXPECT_EQ(client.GetDataLength(), 4097u);

  const std::string secret = s_dir->File("secret.txt");
  WriteFile(secret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
  HttpClient tricked;
  EXPECT_FALSE(tricked.sendRequest(Faults("/redirect?to=file://" + secret).c_str(), false, nullptr, ""));
  EXPECT_EQ(Text(tricked).find("secret"), std::string::npos);
  HttpClient direct;
  EXPECT_FALSE(direct.sendRequest(("file://" + secret).c_str(), false, nullptr, ""));
}

}  // namespace
