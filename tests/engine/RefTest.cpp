#include "engine/Ref.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

struct Counted : Ref {
  explicit Counted(int* deaths) : m_deaths(deaths) {}
  ~Counted() override { ++*m_deaths; }
  int* m_deaths;
};

// Re-pools itself from its destructor's neighbour: an object autoreleased while
// the pool drains.
struct Repooler : Ref {
  explicit Repooler(Ref* other) : m_other(other) {}
  ~Repooler() override { m_other->autorelease(); }
  Ref* m_other;
};

}  // namespace

// Catches a pool that frees retained objects or forgets unretained ones.
TEST(RefTest, PoolDropsOneReferencePerDrain) {
  int deaths = 0;
  AutoreleasePool* pool = AutoreleasePool::GetCurrent();
  pool->clear();
  auto* kept = new Counted(&deaths);
  kept->autorelease();
  kept->retain();
  auto* loose = new Counted(&deaths);
  loose->autorelease();
  EXPECT_EQ(pool->size(), 2u);
  pool->clear();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(kept->getReferenceCount(), 1u);
  EXPECT_EQ(pool->size(), 0u);
  kept->release();
  EXPECT_EQ(deaths, 2);
}

// Catches a drain that iterates the live list while destructors add to it.
TEST(RefTest, ObjectPooledDuringDrainWaitsForNextDrain) {
  int deaths = 0;
  AutoreleasePool* pool = AutoreleasePool::GetCurrent();
  pool->clear();
  auto* later = new Counted(&deaths);
  (new Repooler(later))->autorelease();
  pool->clear();
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(pool->contains(later));
  pool->clear();
  EXPECT_EQ(deaths, 1);
}
