#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "resource/ResKey.h"
#include "resource/ResObjManager.h"
#include "resource/ResService.h"
#include "ResTestSupport.h"

namespace {

constexpr int kFiles = 200;
constexpr int kMissing = 20;
constexpr int kOperations = 20000;

struct Slot {
  int completions = 0;
  int frees = 0;
  int status = -1;
  bool bytesRight = true;
  bool calledAfterFree = false;
  bool withdrawn = false;
  int file = 0;
  unsigned handle = 0;
};

class SlotListener : public IResourceLoadListner {
 public:
  SlotListener(std::vector<Slot>* slots, size_t index) : m_slots(slots), m_index(index) {}
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override {
    Slot& slot = (*m_slots)[m_index];
    if (slot.frees) slot.calledAfterFree = true;
    ++slot.completions;
    slot.status = info.status;
    if (handle != slot.handle) slot.bytesRight = false;
    if (info.status == RES_STATUS_OK) {
      const std::string expected = "file " + std::to_string(slot.file);
      slot.bytesRight = slot.bytesRight && info.data && std::string(static_cast<char*>(info.data), info.size) == expected;
    }
  }
  void Free() override {
    ++(*m_slots)[m_index].frees;
    delete this;
  }

 private:
  std::vector<Slot>* m_slots;
  size_t m_index;
};

std::string FileName(int i) { return "stress/f" + std::to_string(i) + ".bin"; }

class StressTask : public Task {
 public:
  explicit StressTask(std::atomic<int>* frees) : m_frees(frees) {}
  bool Do() override { return true; }
  void Free() override {
    ++*m_frees;
    delete this;
  }

 private:
  std::atomic<int>* m_frees;
};

// Catches races between the GL thread and the workers (run it under the tsan
// preset as well), listeners called twice, called after Free() or never freed,
// withdrawn listeners being called, results handed to the wrong listener, and
// requests or results leaked (LeakSanitizer) when requests, withdrawals and
// coalesced listeners interleave with a busy worker.
TEST(ResServiceStressTest, ThousandsOfRequestsWithdrawalsAndCoalescedListeners) {
  restest::TempDir dir;
  for (int i = 0; i < kFiles; ++i) dir.Write(FileName(i), "file " + std::to_string(i));
  DirectoryResFileSource source(dir.Path());
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();

  std::vector<Slot> slots;
  slots.reserve(kOperations);
  size_t sinceLastFrame = 0;
  std::mt19937 random(1234);
  std::atomic<int> taskFrees{0};
  int tasksPosted = 0;

  for (int op = 0; op < kOperations; ++op) {
    const unsigned roll = random() % 100;
    if (roll < 60) {
      const int file = static_cast<int>(random() % (kFiles + kMissing));
      const std::string name = FileName(file);
      const size_t index = slots.size();
      slots.emplace_back();
      slots[index].file = file;
      slots[index].handle = service->RequestAsyncLoad(name.c_str(), ResKeyOf(name.c_str()),
                                                      new SlotListener(&slots, index),
                                                      static_cast<unsigned char>(random() % 8));
    } else if (roll < 85 && !slots.empty()) {
      // Mostly listeners queued since the last frame, which cannot have been
      // answered yet; sometimes any listener, answered or not.
      const size_t from = (random() % 4 != 0 && sinceLastFrame < slots.size()) ? sinceLastFrame : 0;
      const size_t index = from + random() % (slots.size() - from);
      Slot& slot = slots[index];
      if (slot.completions == 0 && !slot.withdrawn) {
        const std::string name = FileName(slot.file);
        service->AbortAsyncLoad(ResKeyOf(name.c_str()), slot.handle);
        slot.withdrawn = true;
      }
    } else if (roll < 88) {
      service->DoAsyncTask(new StressTask(&taskFrees));  // dropped ones are freed too
      ++tasksPosted;
    } else {
      service->update(0.016f);
      sinceLastFrame = slots.size();
    }
  }
  ASSERT_TRUE(restest::PumpUntil([&] { service->update(0.016f); },
                                 [&] { return service->GetRequestCount() == 0 && service->GetUndeliveredCount() == 0; }));
  service->update(0.016f);

  int completed = 0, withdrawn = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    ASSERT_EQ(1, slot.frees) << "listener " << i;
    ASSERT_FALSE(slot.calledAfterFree) << "listener " << i;
    ASSERT_TRUE(slot.bytesRight) << "listener " << i;
    if (slot.withdrawn) {
      ASSERT_EQ(0, slot.completions) << "listener " << i;
      ++withdrawn;
    } else {
      ASSERT_EQ(1, slot.completions) << "listener " << i;
      ASSERT_EQ(slot.file < kFiles ? RES_STATUS_OK : RES_STATUS_NOT_FOUND, slot.status) << "listener " << i;
      ++completed;
    }
  }
  EXPECT_GT(completed, 1000);
  EXPECT_GT(withdrawn, 1000);
  ResService::PurgeSharedResService();
  EXPECT_EQ(tasksPosted, taskFrees.load());
}

class ChurnRes : public ResObj {
 public:
  using ResObj::ResObj;
  ~ChurnRes() override { Unload(); }
};

class ChurnManager : public ResObjManager {
 public:
  ResObj* Create(const char* name, unsigned key) override {
    ResObj* res = new ChurnRes(name, this);
    res->SetReleasePolicy(key % 2 ? ResObj::RELEASE_NEXT_FRAME : ResObj::RELEASE_DELAYED);
    AddResource(res);
    return res;
  }
};

class ChurnUser : public ResourceProtocol {
 public:
  void setResource(ResObj* res, void* userData) override {
    ++calls;
    res->retain();
    held.push_back(res);
  }
  int calls = 0;
  std::vector<ResObj*> held;
};

// Catches dangling objects in the release queues and delayed calls, and
// objects deleted while their file is still on its way, when loads, cancels,
// retains and releases churn over a few frames (ASan reports any of them).
TEST(ResServiceStressTest, ManagerChurnWithReleasesAndCancels) {
  restest::TempDir dir;
  for (int i = 0; i < kFiles; ++i) dir.Write(FileName(i), "file " + std::to_string(i));
  DirectoryResFileSource source(dir.Path());
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();
  auto* manager = new ChurnManager;
  manager->SetDefaultDelayReleaseTime(0);
  ChurnUser user;
  std::mt19937 random(99);
  std::vector<std::pair<ResObj*, unsigned>> requests;
  int issued = 0, cancelled = 0;
  for (int op = 0; op < 5000; ++op) {
    const unsigned roll = random() % 100;
    if (roll < 50) {
      ResObj* res = nullptr;
      const std::string name = FileName(static_cast<int>(random() % (kFiles + kMissing)));
      requests.emplace_back(nullptr, manager->AsyncLoad(name.c_str(), ResObj::Listner(&user, nullptr), res));
      requests.back().first = res;
      ++issued;
    } else if (roll < 60 && !requests.empty()) {
      // Only the most recent request: its object cannot have been released yet.
      manager->CancelAsyncLoad(requests.back().first, requests.back().second);
      requests.pop_back();
      ++cancelled;
    } else if (roll < 80 && !user.held.empty()) {
      const size_t pick = random() % user.held.size();
      user.held[pick]->release();
      user.held[pick] = user.held.back();
      user.held.pop_back();
    } else {
      requests.clear();
      service->update(0.016f);
      manager->update(0.016f);
      if (random() % 10 == 0) manager->RecycleRes();
    }
  }
  requests.clear();
  ASSERT_TRUE(restest::PumpUntil(
      [&] {
        service->update(0.016f);
        manager->update(0.016f);
      },
      [&] { return service->GetRequestCount() == 0; }));
  for (int i = 0; i < 3; ++i) manager->update(0.016f);
  EXPECT_LE(user.calls, issued - cancelled);
  EXPECT_GT(user.calls, 0);
  for (ResObj* res : user.held) res->release();
  manager->RecycleRes();
  // What is left was never retained (every listener cancelled): the manager's
  // end deletes it.
  EXPECT_LT(manager->GetAllResourceCount(), 20u);
  manager->release();
  ResService::PurgeSharedResService();
}

}  // namespace
