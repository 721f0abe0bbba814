#include "resource/ResObjManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/TimerHolder.h"
#include "resource/ResClock.h"
#include "resource/ResKey.h"
#include "resource/ResService.h"
#include "ResTestSupport.h"

namespace {

struct timeval g_fakeNow = {1000, 0};
int FakeClock(struct timeval* out) {
  *out = g_fakeNow;
  return 0;
}

int g_liveObjects = 0;

class TestRes : public ResObj {
 public:
  TestRes(const char* name, ResObjManager* manager) : ResObj(name, manager) { ++g_liveObjects; }
  ~TestRes() override {
    Unload();
    --g_liveObjects;
  }
  void PresentImpl() override {
    ++presents;
    text.assign(reinterpret_cast<const char*>(m_data.data()), m_data.size());
  }
  void DepresentImpl() override { ++depresents; }
  void PresentImplAsync() override { ++asyncPresents; }
  void AbortPresentImpl() override { ++aborts; }
  // What the asset's decoder does on the GL thread when it is done.
  void FinishAsync() {
    m_state = STATE_OK;
    NotifyLoadFinish();
  }

  int presents = 0, depresents = 0, asyncPresents = 0, aborts = 0;
  std::string text;
};

class TestManager : public ResObjManager {
 public:
  ResObj* Create(const char* name, unsigned key) override {
    ResObj* res = new TestRes(name, this);
    if (asyncPresent) res->SetAsyncPresent(true);
    AddResource(res);
    return res;
  }
  bool asyncPresent = false;
  size_t TimedQueueSize() const { return m_timedRelease.size(); }
};

struct Call {
  ResObj* res;
  void* userData;
  bool ok;
};

class Waiter : public ResourceProtocol {
 public:
  void setResource(ResObj* res, void* userData) override { calls.push_back({res, userData, res->IsOk()}); }
  std::vector<Call> calls;
};

class ResObjManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.Write("hero.mesh", "hero bytes");
    m_dir.Write("tree.mesh", "tree bytes");
    m_source = std::make_unique<restest::GatedSource>(m_dir.Path());
    ResService::sharedResService()->SetFileSource(m_source.get());
    ResService::sharedResService()->Start();
    g_fakeNow = {1000, 0};
    m_timer = std::make_unique<engine::TimerHolder>(&FakeClock);
    ResClock::SetTimer(m_timer.get());
    m_manager = new TestManager;
  }
  void TearDown() override {
    m_manager->release();
    m_source->Open();
    ResService::PurgeSharedResService();
    ResClock::SetTimer(nullptr);
    EXPECT_EQ(0, g_liveObjects);
  }
  void Frame() {
    ResService::sharedResService()->update(0.016f);
    m_manager->update(0.016f);
  }
  void AdvanceSeconds(long s) {
    g_fakeNow.tv_sec += s;
    m_timer->Update();
  }
  bool FrameUntil(const std::function<bool()>& done) {
    return restest::PumpUntil([this] { Frame(); }, done);
  }

  restest::TempDir m_dir;
  std::unique_ptr<restest::GatedSource> m_source;
  std::unique_ptr<engine::TimerHolder> m_timer;
  TestManager* m_manager = nullptr;
  Waiter m_waiter;
};

// Catches one object or one file read per caller instead of per name, and
// listener calls out of id order.
TEST_F(ResObjManagerTest, SameNameSharesOneObjectAndOneRead) {
  ResObj* first = nullptr;
  ResObj* second = nullptr;
  const unsigned id1 = m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, (void*)1), first);
  const unsigned id2 = m_manager->AsyncLoad("HERO.mesh", ResObj::Listner(&m_waiter, (void*)2), second);
  EXPECT_LT(id1, id2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(1u, m_manager->GetAllResourceCount());
  ASSERT_TRUE(FrameUntil([&] { return m_waiter.calls.size() == 2; }));
  EXPECT_EQ((void*)1, m_waiter.calls[0].userData);
  EXPECT_EQ((void*)2, m_waiter.calls[1].userData);
  EXPECT_TRUE(m_waiter.calls[0].ok);
  EXPECT_EQ(1, m_source->ReadCount("hero.mesh"));
  auto* res = static_cast<TestRes*>(first);
  EXPECT_EQ(1, res->presents);
  EXPECT_EQ("hero bytes", res->text);
}

// Catches a listener of an already loaded object being called from inside
// AsyncLoad, and CancelAsyncLoad not stopping the delayed call.
TEST_F(ResObjManagerTest, LoadedObjectAnswersOnTheNextFrameUnlessCancelled) {
  ResObj* res = nullptr;
  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, nullptr), res);
  ASSERT_TRUE(FrameUntil([&] { return m_waiter.calls.size() == 1; }));

  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, (void*)7), res);
  const unsigned cancelled = m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, (void*)8), res);
  EXPECT_EQ(1u, m_waiter.calls.size());
  m_manager->CancelAsyncLoad(res, cancelled);
  m_manager->update(0.016f);
  ASSERT_EQ(2u, m_waiter.calls.size());
  EXPECT_EQ((void*)7, m_waiter.calls[1].userData);
  m_manager->update(0.016f);
  EXPECT_EQ(2u, m_waiter.calls.size());

  // Cancelling a listener still waiting for the file works the same way.
  ResObj* tree = nullptr;
  const unsigned waiting = m_manager->AsyncLoad("tree.mesh", ResObj::Listner(&m_waiter, (void*)9), tree);
  m_manager->CancelAsyncLoad(tree, waiting);
  ASSERT_TRUE(FrameUntil([&] { return tree->IsInAir(); }));
  Frame();
  EXPECT_EQ(2u, m_waiter.calls.size());
}

// Catches the timed release deleting an object that was retained again, not
// deleting it once due, and a second release not moving the due time on.
TEST_F(ResObjManagerTest, DelayedReleaseHonoursRetainAndLaterReleases) {
  ResObj* res = nullptr;
  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(), res);
  ASSERT_TRUE(FrameUntil([&] { return res->IsOk(); }));
  res->retain();
  res->release();
  const unsigned firstDue = res->GetReleaseTime();
  EXPECT_GE(firstDue, 1000u * 0 + ResObjManager::kDefaultDelayReleaseMs);
  res->retain();
  res->release();  // same clock reading: must still move on by 10 ms
  EXPECT_GE(res->GetReleaseTime(), firstDue + 10);
  EXPECT_EQ(2u, m_manager->TimedQueueSize());

  res->retain();
  AdvanceSeconds(52);
  Frame();
  EXPECT_EQ(res, m_manager->GetByName("hero.mesh"));
  EXPECT_EQ(0u, m_manager->TimedQueueSize());

  res->release();
  AdvanceSeconds(30);
  Frame();
  EXPECT_EQ(res, m_manager->GetByName("hero.mesh"));
  // Used again and let go again: the first entry falls due while the object is
  // unreferenced, but the newer release time wins.
  res->retain();
  res->release();
  AdvanceSeconds(25);
  Frame();
  EXPECT_EQ(res, m_manager->GetByName("hero.mesh"));
  AdvanceSeconds(30);
  Frame();
  EXPECT_EQ(nullptr, m_manager->GetByName("hero.mesh"));
  EXPECT_EQ(0u, m_manager->GetAllResourceCount());
}

// Catches the release policies: next-frame objects kept, keep objects freed,
// an extra release changing the count, and queue entries of an object that was
// removed explicitly being used afterwards (ASan) or releasing its successor.
TEST_F(ResObjManagerTest, ReleasePoliciesAndStaleQueueEntries) {
  ResObj* fast = nullptr;
  ResObj* kept = nullptr;
  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(), fast);
  m_manager->AsyncLoad("tree.mesh", ResObj::Listner(), kept);
  ASSERT_TRUE(FrameUntil([&] { return fast->IsOk() && kept->IsOk(); }));
  fast->SetReleasePolicy(ResObj::RELEASE_NEXT_FRAME);
  kept->SetReleasePolicy(ResObj::RELEASE_KEEP);
  fast->retain();
  fast->release();
  kept->retain();
  kept->release();
  kept->release();  // already zero: logged, nothing changes
  EXPECT_EQ(0, kept->GetRefCount());
  EXPECT_FALSE(kept->Reload());
  EXPECT_TRUE(kept->IsOk());
  Frame();
  EXPECT_EQ(nullptr, m_manager->GetByName("hero.mesh"));
  AdvanceSeconds(3600);
  Frame();
  EXPECT_EQ(kept, m_manager->GetByName("tree.mesh"));

  kept->SetReleasePolicy(ResObj::RELEASE_DELAYED);
  kept->retain();
  kept->release();
  ResObj* again = nullptr;
  m_manager->AsyncLoad("tree.mesh", ResObj::Listner(&m_waiter, nullptr), again);
  m_manager->Remove("tree.mesh");  // queued release and delayed call now stale
  // A new object under the same name (often at the same address) must not be
  // taken for the one the stale entries were queued for.
  ResObj* fresh = nullptr;
  m_manager->AsyncLoad("tree.mesh", ResObj::Listner(&m_waiter, (void*)4), fresh);
  AdvanceSeconds(3600);
  ASSERT_TRUE(FrameUntil([&] { return !m_waiter.calls.empty(); }));
  Frame();
  ASSERT_EQ(1u, m_waiter.calls.size());
  EXPECT_EQ((void*)4, m_waiter.calls[0].userData);
  EXPECT_TRUE(m_waiter.calls[0].ok);
  EXPECT_EQ(fresh, m_manager->GetByName("tree.mesh"));
}

// Catches a failed load that leaves its listeners waiting or reports success,
// and a failed object that cannot be loaded again.
TEST_F(ResObjManagerTest, FailedLoadStillCallsListeners) {
  ResObj* res = nullptr;
  m_manager->AsyncLoad("missing.mesh", ResObj::Listner(&m_waiter, nullptr), res);
  ASSERT_TRUE(FrameUntil([&] { return m_waiter.calls.size() == 1; }));
  EXPECT_FALSE(m_waiter.calls[0].ok);
  EXPECT_FALSE(res->IsOk());
  EXPECT_TRUE(res->IsInAir());
  m_dir.Write("missing.mesh", "late bytes");
  EXPECT_TRUE(res->Reload());
  ASSERT_TRUE(FrameUntil([&] { return res->IsOk(); }));
  EXPECT_EQ("late bytes", static_cast<TestRes*>(res)->text);
}

// Catches asynchronous presenting finishing too early, its abort not reaching
// the asset type, and bytes supplied in memory not being presented.
TEST_F(ResObjManagerTest, AsyncPresentAndInMemoryBytes) {
  m_manager->asyncPresent = true;
  ResObj* res = nullptr;
  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, nullptr), res);
  auto* hero = static_cast<TestRes*>(res);
  ASSERT_TRUE(FrameUntil([&] { return hero->GetState() == ResObj::STATE_PRESENTING; }));
  EXPECT_TRUE(m_waiter.calls.empty());
  hero->FinishAsync();
  ASSERT_EQ(1u, m_waiter.calls.size());
  EXPECT_TRUE(m_waiter.calls[0].ok);

  ResObj* tree = nullptr;
  m_manager->AsyncLoad("tree.mesh", ResObj::Listner(&m_waiter, nullptr), tree);
  ASSERT_TRUE(FrameUntil([&] { return tree->GetState() == ResObj::STATE_PRESENTING; }));
  tree->Unload();
  EXPECT_EQ(1, static_cast<TestRes*>(tree)->aborts);
  EXPECT_EQ(ResObj::STATE_EMPTY, tree->GetState());

  m_manager->asyncPresent = false;
  const unsigned char bytes[] = {'m', 'e', 'm'};
  ResObj* inMemory = nullptr;
  m_manager->AsyncPresent(bytes, 3, "mem.mesh", ResObj::Listner(&m_waiter, (void*)3), inMemory);
  EXPECT_TRUE(inMemory->IsOk());
  EXPECT_EQ("mem", static_cast<TestRes*>(inMemory)->text);
  // The bytes count as arrived: the object presents and answers at once.
  ASSERT_EQ(2u, m_waiter.calls.size());
  EXPECT_EQ((void*)3, m_waiter.calls[1].userData);
  EXPECT_EQ(0, m_source->ReadCount("mem.mesh"));
}

// Catches an object destroyed while its file is on the way still being
// delivered to (ASan), and SyncLoad not answering waiting listeners.
TEST_F(ResObjManagerTest, DestroyWhileLoadingAndSyncLoad) {
  m_source->Gate("hero.mesh");
  ResObj* res = nullptr;
  m_manager->AsyncLoad("hero.mesh", ResObj::Listner(&m_waiter, nullptr), res);
  ASSERT_TRUE(m_source->WaitUntilHeld());
  m_manager->DestroyAll();
  m_source->Open();
  ASSERT_TRUE(m_source->WaitForReads(1));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(m_waiter.calls.empty());
  EXPECT_EQ(0u, m_manager->GetAllResourceCount());

  m_source->Gate("tree.mesh");
  ResObj* tree = nullptr;
  m_manager->AsyncLoad("tree.mesh", ResObj::Listner(&m_waiter, (void*)5), tree);
  ASSERT_TRUE(m_source->WaitUntilHeld());
  m_source->Gate("");
  tree->SyncLoad();
  ASSERT_EQ(1u, m_waiter.calls.size());
  EXPECT_TRUE(m_waiter.calls[0].ok);
  EXPECT_EQ("tree bytes", static_cast<TestRes*>(tree)->text);
  m_source->Open();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(1u, m_waiter.calls.size());
}

// Adds the listener `id` to `res` when first called.
class AddingWaiter : public ResourceProtocol {
 public:
  AddingWaiter(ResourceProtocol* next, unsigned id) : m_next(next), m_id(id) {}
  void setResource(ResObj* res, void*) override {
    ++calls;
    if (calls == 1) res->AddLoadedListner(m_id, ResObj::Listner(m_next, reinterpret_cast<void*>(uintptr_t{m_id})));
  }
  int calls = 0;

 private:
  ResourceProtocol* m_next;
  unsigned m_id;
};

// Catches listeners called out of id order, a withdrawn one still called (or
// another one withdrawn), and listeners lost as the waiting list goes from one
// entry to several and back, with and without a manager's pool; a listener
// added during the calls waits for the next notification.
TEST_F(ResObjManagerTest, WaitingListenersKeepIdOrderAcrossAddsAndRemovals) {
  struct Case {
    std::vector<unsigned> adds, removes, called;
  };
  const Case cases[] = {
      {{5}, {}, {5}},
      {{5}, {5}, {}},
      {{4}, {7}, {4}},
      {{5, 3}, {}, {3, 5}},
      {{5, 3}, {5}, {3}},
      {{5, 3}, {3}, {5}},
      {{5, 3}, {3, 5}, {}},
      {{5, 3, 9}, {3, 9}, {5}},
      {{5, 3}, {5, 3}, {}},
  };
  int index = 0;
  for (bool withManager : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = "case" + std::to_string(index++) + ".mesh";
      ResObj* res = withManager ? m_manager->Create(name.c_str(), ResKeyOf(name.c_str()))
                                : new TestRes(name.c_str(), nullptr);
      Waiter waiter;
      for (unsigned id : c.adds) res->AddLoadedListner(id, ResObj::Listner(&waiter, reinterpret_cast<void*>(uintptr_t{id})));
      for (unsigned id : c.removes) res->RemoveLoadedListner(id);
      EXPECT_EQ(c.called.size(), res->GetWaitingListnerCount()) << name;
      res->NotifyLoadFinish();
      std::vector<unsigned> called;
      for (const Call& call : waiter.calls) called.push_back(static_cast<unsigned>(reinterpret_cast<uintptr_t>(call.userData)));
      EXPECT_EQ(c.called, called) << name;
      EXPECT_EQ(0u, res->GetWaitingListnerCount()) << name;

      // The list is empty again, and a listener added from a call is kept.
      waiter.calls.clear();
      AddingWaiter adder(&waiter, 20);
      res->AddLoadedListner(1, ResObj::Listner(&adder, nullptr));
      if (!c.adds.empty()) res->AddLoadedListner(2, ResObj::Listner(&waiter, (void*)2));
      res->NotifyLoadFinish();
      EXPECT_EQ(1, adder.calls) << name;
      EXPECT_EQ(1u, res->GetWaitingListnerCount()) << name;
      res->NotifyLoadFinish();
      called.clear();
      for (const Call& call : waiter.calls) called.push_back(static_cast<unsigned>(reinterpret_cast<uintptr_t>(call.userData)));
      EXPECT_EQ(c.adds.empty() ? std::vector<unsigned>{20} : std::vector<unsigned>({2, 20}), called) << name;
      if (!withManager) delete res;
    }
  }
}

}  // namespace
