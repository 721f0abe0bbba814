#include "resource/ResService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "content/HttpClient.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"
#include "engine/FileService.h"
#include "engine/NotificationCenter.h"
#include "engine/TimerHolder.h"
#include "resource/ResClock.h"
#include "resource/ResFrameService.h"
#include "resource/ResKey.h"
#include "ResTestSupport.h"

namespace {

struct Event {
  std::string tag;
  unsigned handle;
  int status;
  std::string bytes;
};

struct Tracker {
  std::vector<Event> events;
  std::map<std::string, int> frees;
  int Completions(const std::string& tag) const {
    int n = 0;
    for (const Event& e : events) n += e.tag == tag;
    return n;
  }
};

// Deletes itself in Free(), as script-side listeners do, so a call after Free()
// is a use after free that ASan reports.
class TestListener : public IResourceLoadListner {
 public:
  TestListener(Tracker* tracker, std::string tag, std::function<void()> onComplete = nullptr)
      : m_tracker(tracker), m_tag(std::move(tag)), m_onComplete(std::move(onComplete)) {}
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override {
    std::string bytes;
    if (info.kind != RES_REQUEST_TASK && info.data) bytes.assign(static_cast<const char*>(info.data), info.size);
    m_tracker->events.push_back(Event{m_tag, handle, info.status, bytes});
    if (m_onComplete) m_onComplete();
  }
  void Free() override {
    ++m_tracker->frees[m_tag];
    delete this;
  }

 private:
  Tracker* m_tracker;
  std::string m_tag;
  std::function<void()> m_onComplete;
};

class CountingTask : public Task {
 public:
  CountingTask(std::atomic<int>* runs, std::atomic<int>* frees, bool ok, std::function<void()> body = nullptr)
      : m_runs(runs), m_frees(frees), m_ok(ok), m_body(std::move(body)) {}
  bool Do() override {
    if (m_body) m_body();
    ++*m_runs;
    return m_ok;
  }
  void Free() override {
    ++*m_frees;
    delete this;
  }

 private:
  std::atomic<int>* m_runs;
  std::atomic<int>* m_frees;
  bool m_ok;
  std::function<void()> m_body;
};

class ResServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.txt", "gate.txt", "p4a.txt", "p4b.txt", "p5.txt", "fin.txt"})
      m_dir.Write(name, std::string("content of ") + name);
    m_source = std::make_unique<restest::GatedSource>(m_dir.Path());
    m_service = ResService::sharedResService();
    m_service->SetFileSource(m_source.get());
    m_service->Start();
  }
  void TearDown() override {
    m_source->Open();
    ResService::PurgeSharedResService();
  }

  unsigned Load(const char* name, const std::string& tag, unsigned char priority = 4,
                std::function<void()> onComplete = nullptr) {
    return m_service->RequestAsyncLoad(name, ResKeyOf(name), new TestListener(&m_tracker, tag, onComplete), priority);
  }
  bool PumpUntilEvents(size_t n) {
    return restest::PumpUntil([this] { m_service->update(0.016f); }, [&] { return m_tracker.events.size() >= n; });
  }
  // Holds the worker inside the read of gate.txt.
  void HoldWorker() {
    m_source->Gate("gate.txt");
    Load("gate.txt", "gate", 200);
    ASSERT_TRUE(m_source->WaitUntilHeld());
  }

  restest::TempDir m_dir;
  std::unique_ptr<restest::GatedSource> m_source;
  ResService* m_service = nullptr;
  Tracker m_tracker;
};

// Catches equal requests read twice, a listener called with another's handle,
// and coalesced listeners called out of request order.
TEST_F(ResServiceTest, CoalescesEqualRequestsAndCallsEachListenerOnce) {
  HoldWorker();
  const unsigned h1 = Load("a.txt", "first");
  const unsigned h2 = Load("A.TXT", "second");  // same key: names fold to lower case
  EXPECT_NE(h1, h2);
  m_source->Open();
  ASSERT_TRUE(PumpUntilEvents(3));
  EXPECT_EQ(1, m_source->ReadCount("a.txt"));
  ASSERT_EQ(3u, m_tracker.events.size());
  EXPECT_EQ("first", m_tracker.events[1].tag);
  EXPECT_EQ(h1, m_tracker.events[1].handle);
  EXPECT_EQ("second", m_tracker.events[2].tag);
  EXPECT_EQ(h2, m_tracker.events[2].handle);
  EXPECT_EQ("content of a.txt", m_tracker.events[1].bytes);
  EXPECT_EQ(RES_STATUS_OK, m_tracker.events[2].status);
  EXPECT_EQ(1, m_tracker.frees["first"]);
  EXPECT_EQ(1, m_tracker.frees["second"]);
  EXPECT_EQ(0u, m_service->GetRequestCount());
}

// Catches a withdrawn request still being read or its listener still called
// (or not freed), and withdrawing one coalesced listener cancelling the others.
TEST_F(ResServiceTest, WithdrawnListenersAreFreedAndNeverCalled) {
  HoldWorker();
  const unsigned hb = Load("b.txt", "b-only");
  const unsigned ha1 = Load("a.txt", "a-withdrawn");
  Load("a.txt", "a-kept");
  m_service->AbortAsyncLoad(ResKeyOf("b.txt"), hb);
  m_service->AbortAsyncLoad(ResKeyOf("a.txt"), ha1);
  EXPECT_EQ(1, m_tracker.frees["b-only"]);
  EXPECT_EQ(1, m_tracker.frees["a-withdrawn"]);
  m_service->AbortAsyncLoad(ResKeyOf("a.txt"), 999999);  // unknown handle: no effect
  m_source->Open();
  ASSERT_TRUE(PumpUntilEvents(2));
  for (int i = 0; i < 5; ++i) m_service->update(0.016f);
  EXPECT_EQ(0, m_source->ReadCount("b.txt"));
  EXPECT_EQ(0, m_tracker.Completions("b-only"));
  EXPECT_EQ(0, m_tracker.Completions("a-withdrawn"));
  EXPECT_EQ(1, m_tracker.Completions("a-kept"));
  EXPECT_EQ(1, m_tracker.frees["a-withdrawn"]);
}

// Catches a queue that runs lower priorities first or equal priorities newest
// first.
TEST_F(ResServiceTest, RunsHighestPriorityFirstThenInQueueOrder) {
  HoldWorker();
  Load("p4a.txt", "p4a", 4);
  Load("p4b.txt", "p4b", 4);
  Load("p5.txt", "p5", 5);
  m_source->Open();
  ASSERT_TRUE(PumpUntilEvents(4));
  EXPECT_EQ((std::vector<std::string>{"gate.txt", "p5.txt", "p4a.txt", "p4b.txt"}), m_source->Reads());
  EXPECT_EQ("p5", m_tracker.events[1].tag);
  EXPECT_EQ("p4b", m_tracker.events[3].tag);
}

// Catches delivery from inside the request call, and a request for the same
// name made during delivery being joined to the request being delivered (it
// must become a new request, delivered on a later update).
TEST_F(ResServiceTest, DeliversOnALaterUpdateOnly) {
  bool askedAgain = false;
  Load("a.txt", "first", 4, [&] {
    if (askedAgain) return;
    askedAgain = true;
    Load("a.txt", "again");
    // Let the worker finish the new request while this update is running.
    m_source->WaitForReads(2);
  });
  EXPECT_TRUE(m_tracker.events.empty());
  ASSERT_TRUE(PumpUntilEvents(1));
  EXPECT_EQ(0, m_tracker.Completions("again"));
  m_service->update(0.016f);
  EXPECT_EQ(1, m_tracker.Completions("again"));
  EXPECT_EQ(2, m_source->ReadCount("a.txt"));
  EXPECT_EQ("content of a.txt", m_tracker.events[1].bytes);
}

// Catches the result codes of the other request kinds: a missing file, an
// "http" name turned into a download, script HTTP requests (coalesced by url;
// their info copies freed, which LeakSanitizer checks), and tasks that succeed or fail (each task
// freed exactly once, also when a second task of the same name is coalesced).
TEST_F(ResServiceTest, ResultCodesByKind) {
  std::atomic<int> runs{0}, frees{0};
  Load("missing.txt", "missing");
  Load("http://127.0.0.1/x.zip", "download", 9);
  m_service->RequestAsyncTask("good", new CountingTask(&runs, &frees, true), new TestListener(&m_tracker, "good"));
  m_service->RequestAsyncTask("bad", new CountingTask(&runs, &frees, false), new TestListener(&m_tracker, "bad"));
  auto info = std::make_unique<HttpRequestInfo>();
  std::snprintf(info->url, sizeof info->url, "%s", "http://127.0.0.1:1/api");
  info->priority = 3;
  info->timeout = -1;
  m_service->AsyncHttpRequest(*info, new TestListener(&m_tracker, "script-http"), false);
  m_service->AsyncHttpRequest(*info, new TestListener(&m_tracker, "script-http"), false);
  ASSERT_TRUE(PumpUntilEvents(6));
  std::map<std::string, int> status;
  for (const Event& e : m_tracker.events) status[e.tag] = e.status;
  EXPECT_EQ(RES_STATUS_NOT_FOUND, status["missing"]);
  EXPECT_EQ(RES_STATUS_HTTP_FAILED, status["download"]);
  EXPECT_EQ(RES_STATUS_HTTP_FAILED, status["script-http"]);
  EXPECT_EQ(2, m_tracker.Completions("script-http"));
  EXPECT_EQ(RES_STATUS_OK, status["good"]);
  EXPECT_EQ(RES_STATUS_RUNNING, status["bad"]);
  EXPECT_EQ(0, m_source->ReadCount("http://127.0.0.1/x.zip"));
  EXPECT_EQ(2, runs.load());
  EXPECT_EQ(2, frees.load());

  HoldWorker();
  m_service->RequestAsyncTask("same", new CountingTask(&runs, &frees, true), new TestListener(&m_tracker, "s1"));
  m_service->RequestAsyncTask("same", new CountingTask(&runs, &frees, true), new TestListener(&m_tracker, "s2"));
  EXPECT_EQ(3, frees.load());
  m_source->Open();
  ASSERT_TRUE(PumpUntilEvents(9));
  EXPECT_EQ(3, runs.load());
  EXPECT_EQ(4, frees.load());
}

// Catches a pump that ignores the texture budget (or never resets it) and
// loses the requests it leaves for the next frame.
TEST_F(ResServiceTest, TextureBudgetDefersTheRestToTheNextFrame) {
  HoldWorker();
  Load("a.txt", "heavy", 4, [this] { m_service->AddFrameTextureBytes(ResService::kFrameTextureBudgetBytes + 1); });
  Load("b.txt", "light");
  m_source->Open();
  ASSERT_TRUE(m_source->WaitForReads(3));
  // The worker files a request just after its read returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  m_service->update(0.016f);  // gate, then heavy stops the frame
  ASSERT_EQ(2u, m_tracker.events.size());
  EXPECT_EQ("heavy", m_tracker.events[1].tag);
  EXPECT_EQ(1u, m_service->GetUndeliveredCount());
  m_service->update(0.016f);
  ASSERT_EQ(3u, m_tracker.events.size());
  EXPECT_EQ("light", m_tracker.events[2].tag);
}

// Catches listeners past the limit being leaked (never freed) or called.
TEST_F(ResServiceTest, ListenersPastTheLimitAreFreedUncalled) {
  HoldWorker();
  for (int i = 0; i < ResRequest::kMaxListeners; ++i) Load("a.txt", "in");
  Load("a.txt", "over");
  EXPECT_EQ(1, m_tracker.frees["over"]);
  m_source->Open();
  ASSERT_TRUE(PumpUntilEvents(1 + ResRequest::kMaxListeners));
  EXPECT_EQ(ResRequest::kMaxListeners, m_tracker.Completions("in"));
  EXPECT_EQ(0, m_tracker.Completions("over"));
}

// Catches the 17th waiting fire-and-forget task being kept (or leaked), and
// waiting tasks not all run and freed.
TEST_F(ResServiceTest, SeventeenthWaitingTaskIsDropped) {
  std::atomic<int> runs{0}, frees{0};
  std::mutex gate;
  gate.lock();
  std::atomic<bool> blockerRunning{false};
  ASSERT_TRUE(m_service->DoAsyncTask(new CountingTask(&runs, &frees, true, [&] {
    blockerRunning = true;
    std::lock_guard<std::mutex> wait(gate);
  })));
  ASSERT_TRUE(restest::PumpUntil([] {}, [&] { return blockerRunning.load(); }));
  for (int i = 0; i < ResService::kMaxWaitingTasks; ++i)
    EXPECT_TRUE(m_service->DoAsyncTask(new CountingTask(&runs, &frees, true)));
  EXPECT_FALSE(m_service->DoAsyncTask(new CountingTask(&runs, &frees, true)));
  EXPECT_EQ(1, frees.load());
  gate.unlock();
  ASSERT_TRUE(restest::PumpUntil([] {}, [&] { return frees.load() == 18; }));
  EXPECT_EQ(17, runs.load());
}

class ProgressRecorder : public IResourceLoadProgressListner {
 public:
  explicit ProgressRecorder(std::string wanted, std::function<void()> onRecord = nullptr)
      : m_wanted(std::move(wanted)), m_onRecord(std::move(onRecord)) {}
  bool IsNeedNotify(const char* name) override { return m_wanted == name; }
  void OnSomethingUpdated(const char* name, long long delta, long long total) override {
    records.push_back({delta, total});
    if (m_onRecord) m_onRecord();
  }
  std::vector<std::pair<long long, long long>> records;

 private:
  std::string m_wanted;
  std::function<void()> m_onRecord;
};

// Catches progress records lost between threads, sent to listeners that did
// not ask for them, a listener removing itself mid-dispatch still being called,
// and the write-error handler not firing exactly once.
TEST_F(ResServiceTest, ProgressRecordsReachTheListenersThatWantThem) {
  ProgressRecorder patch("patch.sldb");
  ProgressRecorder other("other");
  ProgressRecorder* self = nullptr;
  ProgressRecorder quitter("patch.sldb", [&] { m_service->RemoveUpdateProgressListner(self); });
  self = &quitter;
  m_service->AddUpdateProgressListner(&patch);
  m_service->AddUpdateProgressListner(&patch);
  m_service->AddUpdateProgressListner(&other);
  m_service->AddUpdateProgressListner(&quitter);
  int writeErrors = 0;
  m_service->SetWriteErrorHandler([](void* n) { ++*static_cast<int*>(n); }, &writeErrors);
  struct Observer : engine::INotificationObserver {
    void onNotification(const std::string& name, void*) override { ++posts; }
    int posts = 0;
  } observer;
  engine::NotificationCenter::sharedNotificationCenter()->addObserver(this, &observer, "WRITE_FILE_ERROR");

  std::thread reporter([this] {
    for (int i = 1; i <= 3; ++i) {
      UpdateProgressInfo record;
      record.owner = m_service;
      std::snprintf(record.name, sizeof record.name, "%s", "patch.sldb");
      record.delta = i * 100;
      record.total = 600;
      m_service->_NotifyUpdateProgressInfo(record);
    }
    m_service->SetWriteFileError();
  });
  reporter.join();
  m_service->update(0.016f);
  m_service->update(0.016f);
  EXPECT_EQ((std::vector<std::pair<long long, long long>>{{100, 600}, {200, 600}, {300, 600}}), patch.records);
  EXPECT_TRUE(other.records.empty());
  EXPECT_EQ(1u, quitter.records.size());
  EXPECT_EQ(1, writeErrors);
  EXPECT_EQ(1, observer.posts);
  engine::NotificationCenter::sharedNotificationCenter()->removeAllObservers(this);
  m_service->RemoveUpdateProgressListner(&patch);
  m_service->RemoveUpdateProgressListner(&other);
}

// Catches Stop() leaking or double-freeing requests that are pending, running
// and finished but undelivered, calling listeners while stopping, and leaving
// waiting fire-and-forget tasks unfreed.
TEST_F(ResServiceTest, StopFreesEverythingExactlyOnce) {
  Load("fin.txt", "finished");
  ASSERT_TRUE(m_source->WaitForReads(1));
  m_source->Gate("gate.txt");
  Load("gate.txt", "running");
  ASSERT_TRUE(m_source->WaitUntilHeld());
  Load("a.txt", "pending");
  Load("a.txt", "pending");
  const unsigned withdrawn = Load("b.txt", "withdrawn");
  m_service->AbortAsyncLoad(ResKeyOf("b.txt"), withdrawn);
  std::atomic<int> runs{0}, taskFrees{0};
  m_service->RequestAsyncTask("queued-task", new CountingTask(&runs, &taskFrees, true),
                              new TestListener(&m_tracker, "task"));

  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_source->Open();
  });
  m_service->Stop();
  opener.join();
  EXPECT_TRUE(m_tracker.events.empty());
  EXPECT_EQ(1, m_tracker.frees["finished"]);
  EXPECT_EQ(1, m_tracker.frees["running"]);
  EXPECT_EQ(2, m_tracker.frees["pending"]);
  EXPECT_EQ(1, m_tracker.frees["withdrawn"]);
  EXPECT_EQ(1, m_tracker.frees["task"]);
  EXPECT_EQ(0, runs.load());
  EXPECT_EQ(1, taskFrees.load());
  EXPECT_EQ(0u, m_service->GetRequestCount());

  // A stopped service can start again and serves as before.
  m_service->Start();
  Load("a.txt", "after-restart");
  ASSERT_TRUE(PumpUntilEvents(1));
  EXPECT_EQ("content of a.txt", m_tracker.events[0].bytes);
}

}  // namespace

namespace {

// Catches the default source not reading through the engine's file service
// (the resource folder of the package) when no source is installed.
TEST(ResServiceFileServiceTest, ReadsThroughTheFileServiceByDefault) {
  restest::TempDir package;
  package.Write("assets/ui/main.xml", "<layout/>");
  ASSERT_TRUE(engine::FileService::sharedFileService()->setPackagePath(package.Path()));
  ResService* service = ResService::sharedResService();
  service->Start();
  Tracker tracker;
  service->RequestAsyncLoad("ui/main.xml", ResKeyOf("ui/main.xml"), new TestListener(&tracker, "xml"));
  service->RequestAsyncLoad("ui/none.xml", ResKeyOf("ui/none.xml"), new TestListener(&tracker, "none"));
  ASSERT_TRUE(restest::PumpUntil([&] { service->update(0.016f); }, [&] { return tracker.events.size() == 2; }));
  std::map<std::string, Event> byTag;
  for (const Event& e : tracker.events) byTag[e.tag] = e;
  EXPECT_EQ("<layout/>", byTag["xml"].bytes);
  EXPECT_EQ(RES_STATUS_NOT_FOUND, byTag["none"].status);
  ResService::PurgeSharedResService();
}

}  // namespace

namespace {

// Catches the service's own content databases not being what database mode
// reads: a deflated, enciphered record comes back as its plain bytes, and a
// name in no database falls back to the package.
TEST(ResServiceFileServiceTest, DatabaseModeReadsTheServicesContentDatabases) {
  restest::TempDir storage;
  restest::TempDir package;
  package.Write("assets/ui/loose.txt", "loose file");
  engine::FileService* files = engine::FileService::sharedFileService();
  ASSERT_TRUE(files->setPackagePath(package.Path()));
  files->setExternalStoragePath(storage.Path());
  ResService* service = ResService::sharedResService();
  const char* const names[] = {"u.sldb", nullptr};
  ASSERT_TRUE(service->GetDatabaseSet()->OpenPatchDB(names, true));
  const std::string body = "<layout name=\"login\"/>";
  DbFileInfo record;
  record.SetHashInfo(PathTool::GetPathHashInfo("ui/login.xml"));
  record.file_name = "ui/login.xml";
  ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDb(service->GetDatabaseSet()->GetLetterDb('u'), record, body.data(),
                                               static_cast<unsigned>(body.size()), true, true));
  files->setDatabaseSource(service->GetDatabaseSet());
  files->useSqlite(true);
  service->Start();

  Tracker tracker;
  service->RequestAsyncLoad("ui/login.xml", ResKeyOf("ui/login.xml"), new TestListener(&tracker, "db"));
  service->RequestAsyncLoad("ui/loose.txt", ResKeyOf("ui/loose.txt"), new TestListener(&tracker, "loose"));
  ASSERT_TRUE(restest::PumpUntil([&] { service->update(0.016f); }, [&] { return tracker.events.size() == 2; }));
  std::map<std::string, Event> byTag;
  for (const Event& e : tracker.events) byTag[e.tag] = e;
  EXPECT_EQ(body, byTag["db"].bytes);
  EXPECT_EQ("loose file", byTag["loose"].bytes);
  files->useSqlite(false);
  files->setDatabaseSource(nullptr);
  ResService::PurgeSharedResService();
}

}  // namespace

namespace {

long g_clockSeconds = 7;
int SteppedClock(struct timeval* out) {
  out->tv_sec = g_clockSeconds;
  out->tv_usec = 0;
  return 0;
}

// Catches the frame-service adapter not starting, pumping or stopping the
// service, or not handing the director's clock to resource release timing.
TEST(ResFrameServiceTest, DrivesTheServiceAndTheReleaseClock) {
  restest::TempDir dir;
  dir.Write("a.txt", "frame");
  DirectoryResFileSource source(dir.Path());
  ResService::sharedResService()->SetFileSource(&source);
  engine::TimerHolder clock(&SteppedClock);
  g_clockSeconds = 10;
  clock.Update();
  ResFrameService frameService(&clock);
  frameService.Start();
  EXPECT_EQ(3000u, ResClock::NowMs());
  Tracker tracker;
  ResService::sharedResService()->RequestAsyncLoad("a.txt", ResKeyOf("a.txt"), new TestListener(&tracker, "a"));
  ASSERT_TRUE(restest::PumpUntil([&] { frameService.Update(0.016f); }, [&] { return tracker.events.size() == 1; }));
  EXPECT_EQ("frame", tracker.events[0].bytes);
  ResService::sharedResService()->RequestAsyncLoad("a.txt", ResKeyOf("a.txt"), new TestListener(&tracker, "late"));
  frameService.Stop();
  EXPECT_EQ(1, tracker.frees["late"]);
  EXPECT_EQ(0, tracker.Completions("late"));
  ResService::PurgeSharedResService();
}

}  // namespace
