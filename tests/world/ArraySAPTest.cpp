#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "world/ArraySAP.h"

using SweepAndPrune::AABB;
using SweepAndPrune::ArraySAP;
using SweepAndPrune::Pair;
using SweepAndPrune::Vec3;

namespace {

AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  AABB b;
  b.min = Vec3{x0, y0, z0};
  b.max = Vec3{x1, y1, z1};
  return b;
}

// The broad phase's own view of a box: flat extents get their sliver.
AABB Normalised(const AABB& b) {
  AABB n = b;
  float* mn[3] = {&n.min.x, &n.min.y, &n.min.z};
  float* mx[3] = {&n.max.x, &n.max.y, &n.max.z};
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(*mx[a] - *mn[a]) <= 0.000001f) {
      *mx[a] = *mn[a] + 0.001f;
    }
  }
  return n;
}

bool Overlap(const AABB& a, const AABB& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

using IdPair = std::pair<unsigned, unsigned>;
IdPair Ordered(unsigned a, unsigned b) { return a < b ? IdPair{a, b} : IdPair{b, a}; }

// Keeps the pair set the events describe and checks each event against it.
class RecordingListener : public SweepAndPrune::SAPCommonListner {
 public:
  struct Event {
    bool create;
    unsigned id0, id1;
  };
  unsigned OnPairCreate(unsigned id0, unsigned id1) override {
    const IdPair key = Ordered(id0, id1);
    EXPECT_EQ(live.count(key), 0u) << "created twice: " << id0 << "," << id1;
    const unsigned data = id0 * 7919u + id1;
    live[key] = data;
    events.push_back(Event{true, id0, id1});
    return data;
  }
  void OnPairDelete(unsigned id0, unsigned id1, void* userData) override {
    const IdPair key = Ordered(id0, id1);
    auto it = live.find(key);
    EXPECT_NE(it, live.end()) << "deleted without creation: " << id0 << "," << id1;
    if (it != live.end()) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(userData), it->second);
      live.erase(it);
    }
    events.push_back(Event{false, id0, id1});
  }
  std::map<IdPair, unsigned> live;
  std::vector<Event> events;
};

struct CountingQuery : SweepAndPrune::SAPQueryListner {
  void OnQueryObject(unsigned userId) override { ids.insert(userId); }
  std::set<unsigned> ids;
};

struct Body {
  unsigned handle;
  AABB box;
  unsigned short group, mask;
};

bool GroupsMeet(const Body& a, const Body& b) {
  return (a.mask & b.group) != 0 && (a.group & b.mask) != 0;
}

// Reference pairs from Bullet's broad phase, filtered to exact boxes (its
// proxies are fattened or quantised, so it reports a superset).
std::set<IdPair> BulletPairs(btBroadphaseInterface& bp, btDispatcher* dispatcher) {
  bp.calculateOverlappingPairs(dispatcher);
  std::set<IdPair> out;
  btBroadphasePairArray& arr = bp.getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < arr.size(); ++i) {
    const btBroadphaseProxy* a = arr[i].m_pProxy0;
    const btBroadphaseProxy* b = arr[i].m_pProxy1;
    AABB ba = Box(a->m_aabbMin.x(), a->m_aabbMin.y(), a->m_aabbMin.z(), a->m_aabbMax.x(),
                  a->m_aabbMax.y(), a->m_aabbMax.z());
    AABB bb = Box(b->m_aabbMin.x(), b->m_aabbMin.y(), b->m_aabbMin.z(), b->m_aabbMax.x(),
                  b->m_aabbMax.y(), b->m_aabbMax.z());
    if (Overlap(ba, bb)) {
      out.insert(Ordered(static_cast<unsigned>(reinterpret_cast<uintptr_t>(a->m_clientObject)),
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->m_clientObject))));
    }
  }
  return out;
}

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

}  // namespace

// Runs long random scenarios and, after every report, compares the pair set
// with brute force and with Bullet's two broad phases. Catches missed or
// phantom pairs at touching and coincident endpoints, lost pairs under
// jumping motion, stale pairs after removal and handle reuse, events out of
// order or reported twice, and queries that disagree with the boxes.
TEST(ArraySAP, RandomScenariosMatchBruteForceAndBullet) {
  // Group/mask combinations: camera-like, tile-like, zone-like, one-way.
  const unsigned short kGroups[][2] = {{4, 8}, {8, 4}, {16, 32}, {32, 16}, {1, 2}, {2, 1}, {12, 12}};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto coord = [&](int range) { return static_cast<float>(static_cast<int>(rng() % range)); };
    // Half the scene lies below zero, where the value encoding flips bits.
    auto centred = [&](int range) { return coord(range) - static_cast<float>(range / 2); };

    ArraySAP sap;
    RecordingListener listener;
    sap.SetCommonListner(&listener);

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase dbvt;
    std::map<unsigned, btBroadphaseProxy*> proxies;

    std::map<unsigned, Body> bodies;  // by user id
    std::map<unsigned, unsigned> idOfHandle;
    unsigned nextId = 1;

    auto randomBox = [&]() {
      const float x = centred(100), y = centred(100), z = centred(10);
      const int shape = static_cast<int>(rng() % 4);
      // Integer coordinates make touching and shared endpoint values common;
      // shape 0 is flat in z like the map's tiles.
      if (shape == 0) {
        return Box(x, y, 0, x + coord(12) + 1, y + coord(12) + 1, 0);
      }
      return Box(x, y, z, x + coord(12) + (shape == 1 ? 0 : 1), y + coord(12) + 1, z + coord(4) + 1);
    };
    auto bulletAdd = [&](unsigned id, const Body& b) {
      const AABB n = Normalised(b.box);
      void* client = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      proxies[id] =
          dbvt.createProxy(Bt(n.min), Bt(n.max), BOX_SHAPE_PROXYTYPE, client, b.group, b.mask, &dispatcher);
    };

    std::set<unsigned> queued;  // ids added since the last report
    for (int frame = 0; frame < 150; ++frame) {
      std::set<unsigned> removedNow;
      const int adds = frame == 0 ? 200 : static_cast<int>(rng() % 6);
      for (int i = 0; i < adds; ++i) {
        const auto& gm = kGroups[rng() % 7];
        Body b{0, randomBox(), gm[0], gm[1]};
        b.handle = sap.AddObject(nextId, b.box, b.group, b.mask);
        ASSERT_NE(b.handle, SweepAndPrune::kInvalidIndex);
        ASSERT_EQ(idOfHandle.count(b.handle), 0u) << "handle handed out twice";
        idOfHandle[b.handle] = nextId;
        bodies[nextId] = b;
        queued.insert(nextId);
        ++nextId;
      }
      // Moves: most coherent, some jumps, some of them on queued boxes.
      for (auto& [id, b] : bodies) {
        const unsigned r = rng() % 10;
        if (r < 3) {
          const float dx = static_cast<float>(static_cast<int>(rng() % 5) - 2);
          const float dy = static_cast<float>(static_cast<int>(rng() % 5) - 2);
          b.box.min.x += dx;
          b.box.max.x += dx;
          b.box.min.y += dy;
          b.box.max.y += dy;
          if (rng() % 4 == 0) {
            b.box.max.z += 1;  // grow
          }
        } else if (r == 3 && rng() % 3 == 0) {
          b.box = randomBox();
        } else {
          continue;
        }
        ASSERT_TRUE(sap.UpdateObject(b.handle, b.box));
        if (proxies.count(id)) {
          const AABB n = Normalised(b.box);
          dbvt.setAabb(proxies[id], Bt(n.min), Bt(n.max), &dispatcher);
        }
      }
      const int removes = static_cast<int>(rng() % 6);
      for (int i = 0; i < removes && !bodies.empty(); ++i) {
        auto it = bodies.begin();
        std::advance(it, rng() % bodies.size());
        const unsigned id = it->first;
        ASSERT_TRUE(sap.RemoveObject(it->second.handle));
        idOfHandle.erase(it->second.handle);
        if (queued.erase(id) == 0) {
          removedNow.insert(id);
          dbvt.destroyProxy(proxies[id], &dispatcher);
          proxies.erase(id);
        }
        bodies.erase(it);
      }
      for (unsigned id : queued) {
        bulletAdd(id, bodies[id]);
      }
      queued.clear();

      listener.events.clear();
      const unsigned count = sap.DumpPairs();

      std::set<IdPair> expected;
      for (auto a = bodies.begin(); a != bodies.end(); ++a) {
        for (auto b = std::next(a); b != bodies.end(); ++b) {
          if (GroupsMeet(a->second, b->second) &&
              Overlap(Normalised(a->second.box), Normalised(b->second.box))) {
            expected.insert(Ordered(a->first, b->first));
          }
        }
      }
      std::set<IdPair> reported;
      for (const auto& kv : listener.live) {
        reported.insert(kv.first);
      }
      ASSERT_EQ(reported, expected) << "frame " << frame;
      ASSERT_EQ(count, expected.size());
      if (frame % 10 == 0 || frame == 149) {
        ASSERT_EQ(BulletPairs(dbvt, &dispatcher), expected) << "dbvt, frame " << frame;
        // The axis sweep is built afresh from the current boxes: it checks the
        // overlap set, while the tree above also follows the same motion.
        btAxisSweep3 sweep(btVector3(-300, -300, -300), btVector3(300, 300, 300), 2048);
        std::vector<btBroadphaseProxy*> made;
        for (const auto& [id, b] : bodies) {
          const AABB n = Normalised(b.box);
          made.push_back(sweep.createProxy(Bt(n.min), Bt(n.max), BOX_SHAPE_PROXYTYPE,
                                           reinterpret_cast<void*>(static_cast<uintptr_t>(id)), b.group,
                                           b.mask, &dispatcher));
        }
        ASSERT_EQ(BulletPairs(sweep, &dispatcher), expected) << "axis sweep, frame " << frame;
        for (btBroadphaseProxy* p : made) {
          sweep.destroyProxy(p, &dispatcher);
        }
      }

      // Deletions caused by removed boxes come first, then the rest; each run
      // ascends by (smaller handle, larger handle), ids in handle order.
      uint64_t lastKey = 0;
      bool inRemovalRun = true;
      bool first = true;
      std::map<unsigned, unsigned> handleOf;
      for (const auto& [id, b] : bodies) {
        handleOf[id] = b.handle;
      }
      for (const auto& e : listener.events) {
        const bool byRemoval = removedNow.count(e.id0) || removedNow.count(e.id1);
        if (!byRemoval) {
          ASSERT_TRUE(handleOf.count(e.id0) && handleOf.count(e.id1));
          const unsigned h0 = handleOf[e.id0], h1 = handleOf[e.id1];
          ASSERT_LT(h0, h1) << "ids not in handle order";
          const uint64_t key = (static_cast<uint64_t>(h0) << 16) | h1;
          if (inRemovalRun) {
            inRemovalRun = false;
            first = true;
          }
          ASSERT_TRUE(first || key > lastKey) << "report out of key order";
          lastKey = key;
          first = false;
        } else {
          ASSERT_FALSE(e.create) << "a pair with a removed box was created";
          ASSERT_TRUE(inRemovalRun) << "removal deletions after the report";
        }
      }

      // Queries agree with brute force.
      const AABB q = randomBox();
      const unsigned short qmask = kGroups[rng() % 7][0];
      CountingQuery cq;
      const unsigned n = sap.QueryObjectsByAABB(q, &cq, qmask);
      std::set<unsigned> want;
      for (const auto& [id, b] : bodies) {
        if ((b.group & qmask) && Overlap(Normalised(b.box), Normalised(q))) {
          want.insert(id);
        }
      }
      ASSERT_EQ(cq.ids, want) << "query, frame " << frame;
      ASSERT_EQ(n, want.size());
    }

    // Every box's associated pairs are exactly its overlapping partners.
    for (const auto& [id, b] : bodies) {
      std::set<unsigned> partners;
      for (const Pair& p : sap.QueryObjectAssociatePairs(b.handle)) {
        partners.insert(p.id0 == id ? p.id1 : p.id0);
      }
      std::set<unsigned> want;
      for (const auto& kv : listener.live) {
        if (kv.first.first == id) want.insert(kv.first.second);
        if (kv.first.second == id) want.insert(kv.first.first);
      }
      ASSERT_EQ(partners, want);
    }
    for (auto& [id, pp] : proxies) {
      dbvt.destroyProxy(pp, &dispatcher);
    }
  }
}

class ArraySAPCases : public ::testing::Test {
 protected:
  void SetUp() override { sap.SetCommonListner(&listener); }
  ArraySAP sap;
  RecordingListener listener;
};

// Catches touching boxes, flat tiles against the camera's z slab, and one-way
// group/mask matches being treated wrongly.
TEST_F(ArraySAPCases, PairRules) {
  struct Case {
    const char* name;
    AABB a, b;
    unsigned short ga, ma, gb, mb;
    bool pair;
  };
  const Case cases[] = {
      {"touching in x", Box(0, 0, 0, 1, 1, 1), Box(1, 0, 0, 2, 1, 1), 4, 8, 8, 4, true},
      {"apart in x", Box(0, 0, 0, 1, 1, 1), Box(1.01f, 0, 0, 2, 1, 1), 4, 8, 8, 4, false},
      {"touching below zero", Box(-5, -5, -5, -2, -2, -2), Box(-2, -3, -3, -1, -1, -1), 4, 8, 8, 4, true},
      {"apart below zero", Box(-5, -5, -5, -2.5f, -2, -2), Box(-2.4f, -3, -3, -1, -1, -1), 4, 8, 8, 4, false},
      {"touching at -0 and +0", Box(-1, 0, 0, -0.0f, 1, 1), Box(0.0f, 0, 0, 1, 1, 1), 4, 8, 8, 4, true},
      {"flat tile in camera slab", Box(10, 10, 0, 20, 20, 0), Box(0, 0, -0.5f, 100, 100, 0.5f), 8, 4, 4, 8,
       true},
      {"flat tile above the slab", Box(10, 10, 0.6f, 20, 20, 0.6f), Box(0, 0, -0.5f, 100, 100, 0.5f), 8, 4,
       4, 8, false},
      {"one-way group match", Box(0, 0, 0, 5, 5, 5), Box(1, 1, 1, 2, 2, 2), 1, 1, 1, 2, false},
      {"inverted bounds", Box(5, 5, 5, 0, 0, 0), Box(1, 1, 1, 2, 2, 2), 4, 8, 8, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArraySAP fresh;
    RecordingListener l;
    fresh.SetCommonListner(&l);
    fresh.AddObject(1, c.a, c.ga, c.ma);
    fresh.AddObject(2, c.b, c.gb, c.mb);
    EXPECT_EQ(fresh.DumpPairs(), c.pair ? 1u : 0u);
    EXPECT_EQ(l.live.size(), c.pair ? 1u : 0u);
    // The same pair found by moving into place instead of by batch pruning.
    ArraySAP moved;
    RecordingListener lm;
    moved.SetCommonListner(&lm);
    moved.AddObject(1, Box(500, 500, 500, 501, 501, 501), c.ga, c.ma);
    const unsigned hb = moved.AddObject(2, c.b, c.gb, c.mb);
    moved.DumpPairs();
    moved.UpdateObject(0, c.a);
    EXPECT_EQ(moved.DumpPairs(), c.pair ? 1u : 0u);
    EXPECT_EQ(lm.live.size(), c.pair ? 1u : 0u);
    (void)hb;
  }
}

// Catches events for pairs that lived only between two reports, a queued box
// that keeps its handle, and a removal reported before its creation.
TEST_F(ArraySAPCases, ShortLivedChangesStaySilent) {
  const unsigned cam = sap.AddObject(0, Box(0, 0, -1, 10, 10, 1), 4, 8);
  const unsigned t = sap.AddObject(7, Box(2, 2, 0, 3, 3, 0), 8, 4);
  sap.RemoveObject(t);
  EXPECT_EQ(sap.DumpPairs(), 0u);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(sap.AddObject(8, Box(2, 2, 0, 3, 3, 0), 8, 4), t) << "freed handle is reused first";
  EXPECT_EQ(sap.DumpPairs(), 1u);
  ASSERT_EQ(listener.events.size(), 1u);

  // Out of overlap and back between two reports: nothing.
  listener.events.clear();
  sap.UpdateObject(cam, Box(50, 50, -1, 60, 60, 1));
  sap.UpdateObject(cam, Box(0, 0, -1, 10, 10, 1));
  EXPECT_EQ(sap.DumpPairs(), 1u);
  EXPECT_TRUE(listener.events.empty());

  // Into overlap and out again: nothing either.
  const unsigned other = sap.AddObject(9, Box(40, 40, 0, 41, 41, 0), 8, 4);
  sap.DumpPairs();
  sap.UpdateObject(other, Box(5, 5, 0, 6, 6, 0));
  sap.UpdateObject(other, Box(40, 40, 0, 41, 41, 0));
  sap.DumpPairs();
  EXPECT_TRUE(listener.events.empty());

  // Removing a placed box deletes its reported pair exactly once.
  sap.RemoveObject(t);
  sap.DumpPairs();
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_FALSE(listener.events[0].create);
  EXPECT_FALSE(sap.RemoveObject(t)) << "a freed handle is not in use";
  EXPECT_FALSE(sap.UpdateObject(12345, Box(0, 0, 0, 1, 1, 1)));
}

// Catches a small batch or a query missing a box that starts far to the left
// and reaches them because it was stretched after being added (placed or
// still queued): the nearby search must know how wide boxes have become.
TEST_F(ArraySAPCases, NewBoxMeetsBoxStretchedEarlier) {
  for (const bool whileQueued : {false, true}) {
    SCOPED_TRACE(whileQueued ? "stretched while queued" : "stretched when placed");
    ArraySAP s;
    RecordingListener l;
    s.SetCommonListner(&l);
    for (unsigned i = 0; i < 200; ++i) {  // narrow boxes that pair with nothing
      const float x = static_cast<float>(i) * 10;
      s.AddObject(100 + i, Box(x, 0, 0, x + 2, 1, 0), 1, 1);
    }
    const unsigned wide = s.AddObject(1, Box(0, 0, 0, 1, 1, 0), 4, 8);
    if (whileQueued) {
      s.UpdateObject(wide, Box(0, 0, 0, 1000, 1, 0));
    }
    s.DumpPairs();
    if (!whileQueued) {
      s.UpdateObject(wide, Box(0, 0, 0, 1000, 1, 0));
      s.DumpPairs();
    }
    s.AddObject(2, Box(990, 0, 0, 995, 1, 0), 8, 4);
    EXPECT_EQ(s.DumpPairs(), 1u);
    EXPECT_EQ(l.live.count(IdPair(1, 2)), 1u);
    EXPECT_EQ(s.QueryObjectsByAABB(Box(996, 0, 0, 997, 1, 0), nullptr, 4), 1u) << "a query there finds it too";
  }
}

// Catches a 65,537th box wrapping into a 16-bit handle already in use.
TEST_F(ArraySAPCases, RefusesBoxBeyondHandleRange) {
  for (unsigned i = 0; i < ArraySAP::kMaxBoxes; ++i) {
    const float x = static_cast<float>(i % 256) * 4;
    const float y = static_cast<float>(i / 256) * 4;
    ASSERT_EQ(sap.AddObject(i, Box(x, y, 0, x + 1, y + 1, 1), 1, 1), i);
  }
  EXPECT_EQ(sap.AddObject(99999, Box(0, 0, 0, 1, 1, 1), 1, 1), SweepAndPrune::kInvalidIndex);
  EXPECT_EQ(sap.DumpPairs(), 0u);
  // The last handle pairs correctly in its 16-bit key.
  sap.UpdateObject(65535, Box(0, 0, 0, 1, 1, 1));
  EXPECT_EQ(sap.DumpPairs(), 1u);
  ASSERT_EQ(listener.live.size(), 1u);
  EXPECT_EQ(listener.live.begin()->first, IdPair(0, 65535));
  sap.RemoveObject(3);
  sap.DumpPairs();
  EXPECT_EQ(sap.AddObject(5, Box(0, 0, 0, 1, 1, 1), 1, 1), 3u);
}

// Catches bit indexing errors at word edges, writes past the size, and runs
// of zeros found across set bits.
TEST(Bitset, BitsRunsAndBounds) {
  SweepAndPrune::Bitset bits(70);
  EXPECT_EQ(bits.GetDataLen(), 12u);
  for (unsigned i : {0u, 31u, 32u, 63u, 69u}) {
    bits.Set(i, true);
    EXPECT_TRUE(bits.Test(i)) << i;
  }
  EXPECT_FALSE(bits.Test(30));
  EXPECT_FALSE(bits.Test(33));
  bits.Set(70, true);  // beyond the size: ignored
  bits.Set(1000, true);
  EXPECT_FALSE(bits.Test(70));
  EXPECT_EQ(bits.GetDataPtr()[0], 0x80000001u);
  EXPECT_EQ(bits.GetDataPtr()[2], 1u << 5);
  EXPECT_EQ(bits.FindMultiZero(30), 1);
  EXPECT_EQ(bits.FindMultiZero(31), -1);
  bits.SetFrom(1, 30, true);
  EXPECT_EQ(bits.GetDataPtr()[0], 0xFFFFFFFFu);
  bits.SetFrom(60, 100, false);  // clipped at the size
  EXPECT_FALSE(bits.Test(63));
  EXPECT_FALSE(bits.Test(69));
  bits.Inverse();
  EXPECT_FALSE(bits.Test(0));
  EXPECT_TRUE(bits.Test(33));
  EXPECT_TRUE(bits.Test(69));
  EXPECT_EQ(bits.GetDataPtr()[2] >> 6, 0u) << "bits past the size stay clear";
  bits.Reset();
  EXPECT_EQ(bits.FindMultiZero(70), 0);
}

// A listener that moves and adds boxes from inside its events (as scripts do
// when an object enters view). Catches iterator invalidation in the report,
// pairs lost or duplicated when they change during their own report, and
// pairs with boxes on their way out.
TEST(ArraySAP, ListenerMayChangeBoxesDuringEvents) {
  struct Meddler : RecordingListener {
    unsigned OnPairCreate(unsigned id0, unsigned id1) override {
      Meddle();
      return RecordingListener::OnPairCreate(id0, id1);
    }
    void OnPairDelete(unsigned id0, unsigned id1, void* userData) override {
      RecordingListener::OnPairDelete(id0, id1, userData);
      Meddle();
    }
    void Meddle() {
      if (!active || alive.empty()) return;
      const unsigned pick = alive[rng() % alive.size()];
      Body& b = bodies[pick];
      const float x = static_cast<float>(rng() % 60), y = static_cast<float>(rng() % 60);
      b.box = Box(x, y, 0, x + 1 + rng() % 10, y + 1 + rng() % 10, 0);
      sap->UpdateObject(b.handle, b.box);
      const unsigned r = rng() % 16;
      if (r < 2 && alive.size() < 400) {
        const unsigned id = nextId++;
        Body nb{0, Box(x, y, 0, x + 5, y + 5, 0), 8, 4};
        nb.handle = sap->AddObject(id, nb.box, nb.group, nb.mask);
        bodies[id] = nb;
        alive.push_back(id);
      } else if (r == 2 && pick > 5) {  // the cameras stay
        sap->RemoveObject(b.handle);
        bodies.erase(pick);
        alive.erase(std::find(alive.begin(), alive.end(), pick));
      }
    }
    std::vector<unsigned> alive;
    unsigned nextId = 1;
    ArraySAP* sap = nullptr;
    std::map<unsigned, Body> bodies;
    std::mt19937 rng{3};
    bool active = true;
  };
  ArraySAP sap;
  Meddler m;
  m.sap = &sap;
  sap.SetCommonListner(&m);
  std::mt19937 rng(9);
  for (unsigned id = 1; id <= 150; ++id, ++m.nextId) {
    const float x = static_cast<float>(rng() % 60), y = static_cast<float>(rng() % 60);
    const bool camera = id <= 5;
    Body b{0, Box(x, y, camera ? -0.5f : 0, x + 8, y + 8, camera ? 0.5f : 0),
           static_cast<unsigned short>(camera ? 4 : 8), static_cast<unsigned short>(camera ? 8 : 4)};
    b.handle = sap.AddObject(id, b.box, b.group, b.mask);
    m.bodies[id] = b;
    m.alive.push_back(id);
  }
  for (int frame = 0; frame < 60; ++frame) {
    for (int i = 0; i < 10; ++i) m.Meddle();
    sap.DumpPairs();
  }
  m.active = false;
  sap.DumpPairs();
  std::set<IdPair> expected;
  for (auto a = m.bodies.begin(); a != m.bodies.end(); ++a) {
    for (auto b = std::next(a); b != m.bodies.end(); ++b) {
      if (GroupsMeet(a->second, b->second) && Overlap(Normalised(a->second.box), Normalised(b->second.box))) {
        expected.insert(Ordered(a->first, b->first));
      }
    }
  }
  std::set<IdPair> reported;
  for (const auto& kv : m.live) reported.insert(kv.first);
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(sap.GetPairCount(), expected.size());
}
