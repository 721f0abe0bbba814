#include "resource/KVMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "resource/MemTool.h"
#include "resource/Task.h"

namespace {

// Catches probe chains broken by deletion (entries that can no longer be
// found, or found after removal) and lost entries on growth, by checking a long
// random run of sets and erases on clustered keys against a standard map.
TEST(KVMapTest, MatchesAStandardMapUnderRandomSetsAndErases) {
  KVMap<int> map(8);
  std::unordered_map<uint32_t, int*> reference;
  static int values[64];
  std::mt19937 random(5);
  for (int step = 0; step < 200000; ++step) {
    // Few distinct keys, many of them colliding in the low bits.
    const uint32_t key = (random() % 300) << (random() % 2 ? 0 : 20);
    int* value = &values[random() % 64];
    if (random() % 3) {
      int* expectedOld = reference.count(key) ? reference[key] : nullptr;
      ASSERT_EQ(expectedOld, map.Set(key, value));
      reference[key] = value;
    } else {
      int* expectedOld = reference.count(key) ? reference[key] : nullptr;
      ASSERT_EQ(expectedOld, map.Erase(key));
      reference.erase(key);
    }
    if (step % 1000 == 0) {
      ASSERT_EQ(reference.size(), map.size());
      for (const auto& item : reference) ASSERT_EQ(item.second, map.Find(item.first)) << item.first;
    }
  }
  size_t visited = 0;
  map.ForEach([&](uint32_t key, int* value) {
    ++visited;
    EXPECT_EQ(reference[key], value);
  });
  EXPECT_EQ(reference.size(), visited);
  map.clear();
  EXPECT_EQ(nullptr, map.Find(0));
}

class FreedTask : public Task {
 public:
  explicit FreedTask(int* frees) : m_frees(frees) {}
  bool Do() override { return true; }
  void Free() override {
    ++*m_frees;
    delete this;
  }

 private:
  int* m_frees;
};

// Catches a zero-size block reported as a failure or left with data, a missing
// terminating zero, and task results freed as bytes instead of through Free().
TEST(MemToolTest, AllocatesAndFreesResultBlocks) {
  ResLoadInfo info;
  info.data = reinterpret_cast<void*>(1);
  EXPECT_TRUE(MemTool::MallocResLoadInfo(info, 0));
  EXPECT_EQ(nullptr, info.data);
  EXPECT_EQ(0u, info.size);
  EXPECT_TRUE(MemTool::MallocResLoadInfo(info, -5));
  EXPECT_EQ(nullptr, info.data);

  ASSERT_TRUE(MemTool::MallocResLoadInfo(info, 10));
  EXPECT_EQ(10u, info.size);
  EXPECT_EQ(0, info.GetBytes()[10]);
  info.status = RES_STATUS_NOT_FOUND;  // freed whatever the status
  MemTool::FreeResLoadInfo(info);
  EXPECT_EQ(nullptr, info.data);
  EXPECT_EQ(0u, info.size);

  int frees = 0;
  ResLoadInfo taskInfo;
  taskInfo.kind = RES_REQUEST_TASK;
  taskInfo.data = static_cast<Task*>(new FreedTask(&frees));
  MemTool::FreeResLoadInfo(taskInfo);
  EXPECT_EQ(1, frees);
  EXPECT_EQ(nullptr, taskInfo.data);
  MemTool::FreeResLoadInfo(taskInfo);
  EXPECT_EQ(1, frees);
}

}  // namespace
