// The resource service's HTTP requests against nginx and the fault server:
// memory and file targets, resumption, failures, progress, the script
// callback, form posts and stopping during a transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#include "UpdateTestSupport.h"
#include "content/HttpCallback.h"
#include "content/HttpClient.h"
#include "resource/ResKey.h"
#include "resource/ResService.h"

using namespace update_test;

namespace {

struct Outcome {
  bool done = false;
  int status = -1;
  std::string data;
  bool hasData = false;
  bool terminated = false;
};

class RecordingListener : public IResourceLoadListner {
 public:
  explicit RecordingListener(Outcome* out) : m_out(out) {}
  void OperationCompleted(unsigned, ResLoadInfo& info) override {
    m_out->done = true;
    m_out->status = info.status;
    m_out->hasData = info.data != nullptr;
    if (info.data) {
      m_out->data.assign(static_cast<const char*>(info.data), info.size);
      m_out->terminated = info.GetBytes()[info.size] == 0;
    }
  }
  void Free() override { delete this; }

 private:
  Outcome* m_out;
};

class ProgressSum : public IResourceLoadProgressListner {
 public:
  explicit ProgressSum(std::string name) : m_name(std::move(name)) {}
  bool IsNeedNotify(const char* name) override { return m_name == name; }
  void OnSomethingUpdated(const char*, long long delta, long long total) override {
    bytes += delta;
    lastTotal = total;
  }
  long long bytes = 0;
  long long lastTotal = 0;

 private:
  std::string m_name;
};

class ResServiceHttpTest : public UpdateFixture {
 protected:
  Outcome Fetch(const std::string& name, const char* localFile = nullptr, bool progress = false) {
    Outcome out;
    ResService::sharedResService()->RequestAsyncLoad(name.c_str(), ResKeyOf(name.c_str()), new RecordingListener(&out),
                                                     0, progress, RES_REQUEST_DOWNLOAD, localFile);
    EXPECT_TRUE(PumpUntil([&] { return out.done; }));
    return out;
  }
};

// Catches a remote path not joined to the service's base, bodies without
// their zero byte, an empty body treated as a failure, and error answers
// counted as success.
TEST_F(ResServiceHttpTest, DownloadsIntoMemoryWithStatuses) {
  const std::string body = Noise(5000, 3);
  WriteText(Served("blob.bin"), body);
  WriteText(Served("empty.bin"), "");
  Outcome blob = Fetch("blob.bin");
  EXPECT_EQ(RES_STATUS_OK, blob.status);
  EXPECT_EQ(body, blob.data);
  EXPECT_TRUE(blob.terminated);

  Outcome empty = Fetch("empty.bin");
  EXPECT_EQ(RES_STATUS_OK, empty.status);
  EXPECT_TRUE(empty.hasData);
  EXPECT_TRUE(empty.terminated);
  EXPECT_EQ("", empty.data);

  LogCapture log;
  for (const std::string& url : {s_nginx->Url("/missing.bin"), s_faults->Url("/status/304"),
                                 "http://127.0.0.1:" + std::to_string(httptest::FreeLoopbackPort()) + "/x"}) {
    Outcome failed = Fetch(url);
    EXPECT_EQ(RES_STATUS_HTTP_FAILED, failed.status) << url;
    EXPECT_FALSE(failed.hasData) << url;
  }
  EXPECT_TRUE(log.Contains("Http Error"));
}

// Catches a resumable download that asks for the whole file again, overwrites
// the bytes present, or reports progress under another name or total.
TEST_F(ResServiceHttpTest, FileDownloadResumesAndReportsProgress) {
  const std::string body = Noise(300000, 4);
  WriteText(s_dir->File("www/resume.bin"), body);
  std::remove(s_dir->File("www/range.log").c_str());
  const std::string local = Work("resume.part");
  WriteText(local, body.substr(0, 1000));
  const std::string url = s_faults->Url("/logged/resume.bin");
  ProgressSum progress(url);
  ResService::sharedResService()->AddUpdateProgressListner(&progress);
  Outcome out = Fetch(url, local.c_str(), true);
  PumpUntil([&] { return progress.bytes >= static_cast<long long>(body.size() - 1000); }, 2000);
  ResService::sharedResService()->RemoveUpdateProgressListner(&progress);
  EXPECT_EQ(RES_STATUS_OK, out.status);
  EXPECT_FALSE(out.hasData);
  EXPECT_EQ(body, ReadText(local));
  EXPECT_EQ("bytes=1000-\n", ReadText(s_dir->File("www/range.log")));
  EXPECT_EQ(static_cast<long long>(body.size() - 1000), progress.bytes);
  EXPECT_EQ(static_cast<long long>(body.size() - 1000), progress.lastTotal);
}

// Catches a script handler called with the wrong values, or kept registered
// after its one call.
TEST_F(ResServiceHttpTest, CallbackHandsAnswerToScriptHandler) {
  WriteText(Served("answer.txt"), std::string("ok\0tail", 7));
  const std::string good = ResService::sharedResService()->GetRemoteUrlPath() + "answer.txt";
  const std::string bad = s_nginx->Url("/nothing-here");
  int handler = 40;
  for (const std::string& url : {good, bad}) {
    ResService::sharedResService()->RequestAsyncLoad(url.c_str(), ResKeyOf(url.c_str()),
                                                     new HttpCallback(&m_caller, ++handler), 0);
  }
  ASSERT_TRUE(PumpUntil([&] { return m_caller.calls.size() >= 2; }));
  std::map<int, RecordingCaller::Call> byHandler;
  for (const auto& call : m_caller.calls) byHandler[call.handler] = call;
  ASSERT_EQ(2u, byHandler[41].args.size());
  EXPECT_EQ(1, byHandler[41].args[0].number);
  EXPECT_EQ("ok", byHandler[41].args[1].text);  // up to the first zero byte
  ASSERT_EQ(2u, byHandler[42].args.size());
  EXPECT_EQ(0, byHandler[42].args[0].number);
  EXPECT_EQ("", byHandler[42].args[1].text);
  std::sort(m_caller.removed.begin(), m_caller.removed.end());
  EXPECT_EQ(std::vector<int>({41, 42}), m_caller.removed);
}

// Catches form posts that lose fields, and an empty field map posted anyway.
TEST_F(ResServiceHttpTest, PostHttpTaskSendsFields) {
  ResService* service = ResService::sharedResService();
  service->PostHttpTask(s_faults->Url("/record/nofields").c_str(), {});
  service->PostHttpTask(s_faults->Url("/record/form").c_str(), {{"name", "ann"}, {"score", "12"}});
  ASSERT_TRUE(PumpUntil([&] { return Exists(s_dir->File("www/form")); }));
  const std::string summary = ReadText(s_dir->File("www/form"));
  EXPECT_NE(std::string::npos, summary.find("name||text/plain|3|ann"));
  EXPECT_NE(std::string::npos, summary.find("score||text/plain|2|12"));
  EXPECT_FALSE(Exists(s_dir->File("www/nofields")));
}

// Catches a stop that waits for a slow transfer to run into its time limit.
TEST_F(ResServiceHttpTest, StoppingAbortsRunningTransfer) {
  Outcome out;
  const std::string url = s_faults->Url("/slow");
  ResService::sharedResService()->RequestAsyncLoad(url.c_str(), ResKeyOf(url.c_str()), new RecordingListener(&out));
  PumpUntil([] { return false; }, 300);
  const auto start = std::chrono::steady_clock::now();
  ResService::PurgeSharedResService();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_FALSE(out.done);
}

}  // namespace

namespace {

HttpRequestInfo* NewInfo(const std::string& url) {
  HttpRequestInfo* info = new HttpRequestInfo();
  std::snprintf(info->url, sizeof info->url, "%s", url.c_str());
  info->timeout = -1;
  return info;
}

void AddField(char (*names)[HttpRequestInfo::kTextBytes], char* values, std::size_t valueBytes, uint8_t* count,
              const char* name, const char* value) {
  std::snprintf(names[*count], HttpRequestInfo::kTextBytes, "%s", name);
  std::snprintf(values + *count * valueBytes, valueBytes, "%s", value);
  ++*count;
}

class ScriptHttpRequestTest : public ResServiceHttpTest {
 protected:
  Outcome Send(const HttpRequestInfo& info) {
    Outcome out;
    ResService::sharedResService()->AsyncHttpRequest(info, new RecordingListener(&out), false);
    EXPECT_TRUE(PumpUntil([&] { return out.done; }));
    return out;
  }
};

// Catches a "?" added to a URL without query fields, fields joined in the
// wrong order or without their separators, a POST sent as a GET, a lost
// referer, and a script's time limit not applied.
TEST_F(ScriptHttpRequestTest, QueryPostRefererAndTimeLimit) {
  ResService::sharedResService()->SetResHttpReferer("quill-client");
  std::unique_ptr<HttpRequestInfo> plain(NewInfo(s_faults->Url("/echo")));
  EXPECT_EQ("GET\n/echo\nquill-client\n\n", Send(*plain).data);

  std::unique_ptr<HttpRequestInfo> query(NewInfo(s_faults->Url("/echo")));
  AddField(query->queryFieldNames, &query->queryFieldValues[0][0], HttpRequestInfo::kTextBytes,
           &query->queryFieldCount, "a", "1");
  AddField(query->queryFieldNames, &query->queryFieldValues[0][0], HttpRequestInfo::kTextBytes,
           &query->queryFieldCount, "b", "2");
  query->post = true;
  AddField(query->postFieldNames, &query->postFieldValues[0][0], HttpRequestInfo::kPostValueBytes,
           &query->postFieldCount, "text", "hi there");
  const Outcome posted = Send(*query);
  EXPECT_EQ(RES_STATUS_OK, posted.status);
  EXPECT_EQ("POST\n/echo?a=1&b=2\nquill-client\n\ntext=hi%20there", posted.data);

  std::unique_ptr<HttpRequestInfo> slow(NewInfo(s_faults->Url("/slow")));
  slow->timeout = 400;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RES_STATUS_HTTP_FAILED, Send(*slow).status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
