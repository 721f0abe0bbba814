// Broad-phase frame cost against Bullet's two broad phases and brute force,
// and path-search cost against a plain Dijkstra, each measured in the same run.
// The ratios are printed at the end as our time over the baseline's.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "world/ArraySAP.h"
#include "world/AStarFindPath.h"

// Counts heap allocations so the search can show it allocates nothing once warm.
// (GCC cannot see that these replace the global pair and warns at every use.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using SweepAndPrune::AABB;
using SweepAndPrune::ArraySAP;
using SweepAndPrune::Vec3;

// ---------------------------------------------------------------- broad phase

// A map-sized scene: static tiles, moving objects and the camera's reach,
// all flat in z like the map's boxes, with the map instance's groups.
constexpr float kMapSize = 12000.0f;     // pixels, a large map
constexpr unsigned short kTileGroup = 8, kTileMask = 4;
constexpr unsigned short kCameraGroup = 4, kCameraMask = 8;
constexpr unsigned kMoving = 200;        // objects walking about at once
// Every broad phase runs exactly these frames after the same warm-up, so all
// see the same motion and must end with the same pairs. The warm-up lets
// Bullet's tree settle its unmoved boxes into its static set.
constexpr int kWarmFrames = 16;
constexpr int kFrames = 3000;
// In the busy variant this many tiles leave and as many arrive each frame, as
// objects do when the server reports them (each comes back elsewhere under
// its old id).
constexpr unsigned kReplacedPerFrame = 1;

struct Mover {
  float x, y, vx, vy, w, h;
};

// One body of the scene as every broad phase is given it; id 0 is the camera.
struct Body {
  unsigned id;
  AABB box;
  unsigned short group, mask;
};

struct Scene {
  std::vector<AABB> statics;
  std::vector<Mover> movers;
  Mover camera;
  unsigned replacedPerFrame;
  std::mt19937 rng;

  Scene(unsigned boxes, unsigned moving, unsigned seed, unsigned replaced = 0)
      : replacedPerFrame(replaced), rng(seed) {
    std::uniform_real_distribution<float> pos(0.0f, kMapSize), size(64.0f, 512.0f), speed(-3.0f, 3.0f);
    for (unsigned i = 0; i < boxes - moving; ++i) {
      statics.push_back(RandomStatic(pos, size));
    }
    for (unsigned i = 0; i < moving; ++i) {
      movers.push_back(Mover{pos(rng), pos(rng), speed(rng), speed(rng), 60.0f, 120.0f});
    }
    camera = Mover{kMapSize / 2, kMapSize / 2, 4.0f, 2.5f, 1280.0f + 256.0f, 720.0f + 256.0f};
  }

  template <typename Pos, typename Size>
  AABB RandomStatic(Pos& pos, Size& size) {
    const float x = pos(rng), y = pos(rng);
    return Box(x, y, x + size(rng), y + size(rng));
  }

  static AABB Box(float x0, float y0, float x1, float y1) {
    AABB b;
    b.min = Vec3{x0, y0, 0.0f};
    b.max = Vec3{x1, y1, 0.0f};
    return b;
  }
  static AABB CameraBox(const Mover& m) {
    AABB b = Box(m.x, m.y, m.x + m.w, m.y + m.h);
    b.min.z = -0.5f;
    b.max.z = 0.5f;
    return b;
  }
  static AABB MoverBox(const Mover& m) { return Box(m.x, m.y, m.x + m.w, m.y + m.h); }

  // Statics get ids from 1, movers follow, the camera is last with id 0.
  std::vector<Body> Bodies() const {
    std::vector<Body> out;
    unsigned id = 1;
    for (const AABB& b : statics) out.push_back(Body{id++, b, kTileGroup, kTileMask});
    for (const Mover& m : movers) out.push_back(Body{id++, MoverBox(m), kTileGroup, kTileMask});
    out.push_back(Body{0, CameraBox(camera), kCameraGroup, kCameraMask});
    return out;
  }
  // The statics replaced, then the boxes of the movers and the camera after a
  // step; indices in Bodies() order.
  template <typename Replaced, typename Moved>
  void Step(Replaced&& replaced, Moved&& moved) {
    std::uniform_real_distribution<float> pos(0.0f, kMapSize), size(64.0f, 512.0f);
    for (unsigned r = 0; r < replacedPerFrame; ++r) {
      const size_t i = rng() % statics.size();
      statics[i] = RandomStatic(pos, size);
      replaced(i, statics[i]);
    }
    for (size_t i = 0; i < movers.size(); ++i) {
      Step(movers[i]);
      moved(statics.size() + i, MoverBox(movers[i]));
    }
    Step(camera);
    moved(statics.size() + movers.size(), CameraBox(camera));
  }

  static void Step(Mover& m) {
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < 0 || m.x + m.w > kMapSize) m.vx = -m.vx;
    if (m.y < 0 || m.y + m.h > kMapSize) m.vy = -m.vy;
  }
};

// The broad phases see the same boxes: flat extents get the same sliver.
AABB Slivered(AABB b) {
  if (b.max.z - b.min.z <= 0.000001f) b.max.z = b.min.z + 0.001f;
  return b;
}
btVector3 BtMin(const AABB& b) { return btVector3(b.min.x, b.min.y, b.min.z); }
btVector3 BtMax(const AABB& b) {
  const AABB s = Slivered(b);
  return btVector3(s.max.x, s.max.y, s.max.z);
}
bool Overlap(const AABB& a, const AABB& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}
uint64_t IdPair(unsigned a, unsigned b) {
  return a < b ? (static_cast<uint64_t>(a) << 32) | b : (static_cast<uint64_t>(b) << 32) | a;
}

// What each broad phase ended with, for the fairness check printed at the end.
struct Outcome {
  std::set<uint64_t> pairs;  // id pairs of exactly overlapping boxes
  double eventsPerFrame = 0;
};
std::map<std::string, Outcome> g_outcomes;

struct CountingListener : SweepAndPrune::SAPCommonListner {
  unsigned OnPairCreate(unsigned, unsigned) override {
    ++events;
    return 0;
  }
  void OnPairDelete(unsigned, unsigned, void*) override { ++events; }
  long events = 0;
};

void RunArraySAP(benchmark::State& state, const char* name, unsigned boxes, unsigned replaced = 0) {
  Scene scene(boxes, kMoving, 1, replaced);
  ArraySAP sap;
  CountingListener listener;
  sap.SetCommonListner(&listener);
  std::vector<unsigned> handles;
  for (const Body& b : scene.Bodies()) handles.push_back(sap.AddObject(b.id, b.box, b.group, b.mask));
  sap.DumpPairs();
  auto frame = [&] {
    scene.Step(
        [&](size_t i, const AABB& b) {
          sap.RemoveObject(handles[i]);
          handles[i] = sap.AddObject(static_cast<unsigned>(i + 1), b, kTileGroup, kTileMask);
        },
        [&](size_t i, const AABB& b) { sap.UpdateObject(handles[i], b); });
    return sap.DumpPairs();
  };
  for (int i = 0; i < kWarmFrames; ++i) frame();
  listener.events = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    benchmark::DoNotOptimize(frame());
    allocations += g_allocations.load() - before;
  }
  Outcome& out = g_outcomes[name];
  const SweepAndPrune::Pair* pairs = sap.GetPairManager().GetPairs();
  for (unsigned i = 0; i < sap.GetPairCount(); ++i) out.pairs.insert(IdPair(pairs[i].id0, pairs[i].id1));
  out.eventsPerFrame = static_cast<double>(listener.events) / static_cast<double>(state.iterations());
  state.counters["pairs"] = sap.GetPairCount();
  // A steady frame allocates nothing.
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["events/frame"] = out.eventsPerFrame;
}

// Bullet's counterpart of the pair listener: its pair cache calls this for
// every pair it creates or deletes.
struct CountingPairCallback : btOverlappingPairCallback {
  btBroadphasePair* addOverlappingPair(btBroadphaseProxy*, btBroadphaseProxy*) override {
    ++events;
    return nullptr;
  }
  void* removeOverlappingPair(btBroadphaseProxy*, btBroadphaseProxy*, btDispatcher*) override {
    ++events;
    return nullptr;
  }
  void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
  long events = 0;
};

unsigned ClientId(const btBroadphaseProxy* p) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p->m_clientObject));
}

template <typename Broadphase>
void RunBullet(benchmark::State& state, const char* name, Broadphase& bp, unsigned replaced = 0) {
  Scene scene(10000, kMoving, 1, replaced);
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  CountingPairCallback callback;
  bp.getOverlappingPairCache()->setInternalGhostPairCallback(&callback);
  std::vector<btBroadphaseProxy*> proxies;
  auto create = [&](const Body& b) {
    return bp.createProxy(BtMin(b.box), BtMax(b.box), BOX_SHAPE_PROXYTYPE,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(b.id)), b.group, b.mask, &dispatcher);
  };
  for (const Body& b : scene.Bodies()) proxies.push_back(create(b));
  bp.calculateOverlappingPairs(&dispatcher);
  auto frame = [&] {
    scene.Step(
        [&](size_t i, const AABB& b) {
          bp.destroyProxy(proxies[i], &dispatcher);
          proxies[i] = create(Body{static_cast<unsigned>(i + 1), b, kTileGroup, kTileMask});
        },
        [&](size_t i, const AABB& b) { bp.setAabb(proxies[i], BtMin(b), BtMax(b), &dispatcher); });
    bp.calculateOverlappingPairs(&dispatcher);
    return bp.getOverlappingPairCache()->getNumOverlappingPairs();
  };
  for (int i = 0; i < kWarmFrames; ++i) frame();
  callback.events = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame());
  }
  // Bullet's proxies are fattened or quantised, so it also keeps pairs of
  // boxes that are merely close; the check takes the exact ones.
  Outcome& out = g_outcomes[name];
  btBroadphasePairArray& arr = bp.getOverlappingPairCache()->getOverlappingPairArray();
  const std::vector<Body> bodies = scene.Bodies();
  auto exact = [&](const btBroadphaseProxy* p) {
    const unsigned id = ClientId(p);
    return Slivered(bodies[id == 0 ? bodies.size() - 1 : id - 1].box);
  };
  for (int i = 0; i < arr.size(); ++i) {
    if (Overlap(exact(arr[i].m_pProxy0), exact(arr[i].m_pProxy1))) {
      out.pairs.insert(IdPair(ClientId(arr[i].m_pProxy0), ClientId(arr[i].m_pProxy1)));
    }
  }
  out.eventsPerFrame = static_cast<double>(callback.events) / static_cast<double>(state.iterations());
  state.counters["pairs"] = arr.size();
  state.counters["events/frame"] = out.eventsPerFrame;
  bp.getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
  for (btBroadphaseProxy* p : proxies) bp.destroyProxy(p, &dispatcher);
}

void BM_SAP10k_ArraySAP(benchmark::State& state) { RunArraySAP(state, "ArraySAP 10k", 10000); }
void BM_SAP10k_BulletDbvt(benchmark::State& state) {
  btDbvtBroadphase bp;
  // Colliding the moved boxes as one tree per frame is its fastest setting here
  // (about a fifth faster than colliding each box as it moves).
  bp.m_deferedcollide = true;
  RunBullet(state, "Bullet dbvt", bp);
}
void BM_SAP10k_BulletAxisSweep(benchmark::State& state) {
  btAxisSweep3 bp(btVector3(-1000, -1000, -10), btVector3(kMapSize + 1000, kMapSize + 1000, 10), 16384);
  RunBullet(state, "Bullet axis sweep", bp);
}
void BM_SAP10kBusy_ArraySAP(benchmark::State& state) {
  RunArraySAP(state, "ArraySAP 10k busy", 10000, kReplacedPerFrame);
}
void BM_SAP10kBusy_BulletDbvt(benchmark::State& state) {
  btDbvtBroadphase bp;
  bp.m_deferedcollide = true;
  RunBullet(state, "Bullet dbvt busy", bp, kReplacedPerFrame);
}
void BM_SAP10kBusy_BulletAxisSweep(benchmark::State& state) {
  btAxisSweep3 bp(btVector3(-1000, -1000, -10), btVector3(kMapSize + 1000, kMapSize + 1000, 10), 16384);
  RunBullet(state, "Bullet axis sweep busy", bp, kReplacedPerFrame);
}
void BM_SAP1k_ArraySAP(benchmark::State& state) { RunArraySAP(state, "ArraySAP 1k", 1000); }

// Brute force with the same events: every pair tested each frame, the sorted
// key set compared with the last frame's.
void BM_SAP1k_BruteForce(benchmark::State& state) {
  Scene scene(1000, kMoving, 1);
  std::vector<Body> boxes = scene.Bodies();
  for (Body& b : boxes) b.box = Slivered(b.box);
  std::vector<unsigned> previous, current, changes;
  previous.reserve(4096);
  current.reserve(4096);
  changes.reserve(4096);
  long events = 0;
  auto frame = [&] {
    scene.Step([](size_t, const AABB&) {}, [&](size_t i, const AABB& b) { boxes[i].box = Slivered(b); });
    current.clear();
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Body& a = boxes[i];
        const Body& b = boxes[j];
        if ((a.mask & b.group) && (a.group & b.mask) && Overlap(a.box, b.box)) {
          current.push_back(static_cast<unsigned>((i << 16) | j));
        }
      }
    }
    changes.clear();
    std::set_symmetric_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                                  std::back_inserter(changes));
    events += static_cast<long>(changes.size());
    previous.swap(current);
  };
  for (int i = 0; i < kWarmFrames; ++i) frame();
  events = 0;
  for (auto _ : state) frame();
  Outcome& out = g_outcomes["brute force 1k"];
  for (unsigned key : previous) out.pairs.insert(IdPair(boxes[key >> 16].id, boxes[key & 0xFFFF].id));
  out.eventsPerFrame = static_cast<double>(events) / static_cast<double>(state.iterations());
  state.counters["pairs"] = static_cast<double>(previous.size());
  state.counters["events/frame"] = out.eventsPerFrame;
}

// ---------------------------------------------------------------- path search

constexpr int kGridSide = 1024;
constexpr int kQueries = 100;
// Town-like obstacles: buildings and rocks, and a few long walls with one
// gate each. (Many more gated walls make a maze, where any best-first search
// floods as far as Dijkstra does.)
constexpr int kBuildings = 700;
constexpr int kWalls = 10;

struct PathWorld {
  std::vector<char> rows;  // rows[y * side + x], '1' open, '0' blocked
  std::string columnMajor;
  std::vector<std::pair<AStar::Point, AStar::Point>> queries;

  bool Open(int x, int y) const {
    return x >= 0 && y >= 0 && x < kGridSide && y < kGridSide && rows[y * kGridSide + x] == '1';
  }

  PathWorld() : rows(static_cast<size_t>(kGridSide) * kGridSide, '1') {
    std::mt19937 rng(5);
    auto block = [&](int x0, int y0, int x1, int y1) {
      for (int y = std::max(0, y0); y < std::min(kGridSide, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kGridSide, x1); ++x) rows[y * kGridSide + x] = '0';
    };
    // Buildings and rocks, then long walls with gates, as a town map has.
    for (int i = 0; i < kBuildings; ++i) {
      const int x = static_cast<int>(rng() % kGridSide), y = static_cast<int>(rng() % kGridSide);
      block(x, y, x + 4 + static_cast<int>(rng() % 40), y + 4 + static_cast<int>(rng() % 40));
    }
    for (int i = 0; i < kWalls; ++i) {
      const int at = static_cast<int>(rng() % kGridSide);
      const int from = static_cast<int>(rng() % (kGridSide / 2)), len = 200 + static_cast<int>(rng() % 500);
      const int gate = from + static_cast<int>(rng() % len);
      if (i % 2) {
        block(at, from, at + 3, gate);
        block(at, gate + 6, at + 3, from + len);
      } else {
        block(from, at, gate, at + 3);
        block(gate + 6, at, from + len, at + 3);
      }
    }
    columnMajor.resize(rows.size());
    for (int x = 0; x < kGridSide; ++x)
      for (int y = 0; y < kGridSide; ++y) columnMajor[static_cast<size_t>(x) * kGridSide + y] = rows[y * kGridSide + x];

    // Label the region reachable from a central open cell with the search's
    // own moves, and draw the queries from it.
    std::vector<char> reach(rows.size(), 0);
    AStar::Point seed{kGridSide / 2, kGridSide / 2};
    while (!Open(seed.x, seed.y)) ++seed.x;
    std::vector<AStar::Point> stack{seed};
    reach[seed.y * kGridSide + seed.x] = 1;
    std::vector<AStar::Point> region;
    while (!stack.empty()) {
      const AStar::Point p = stack.back();
      stack.pop_back();
      region.push_back(p);
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          const int nx = p.x + dx, ny = p.y + dy;
          if (!Open(nx, ny) || reach[ny * kGridSide + nx]) continue;
          if (dx && dy && (!Open(nx, p.y) || !Open(p.x, ny))) continue;
          reach[ny * kGridSide + nx] = 1;
          stack.push_back({nx, ny});
        }
    }
    while (static_cast<int>(queries.size()) < kQueries) {
      const AStar::Point s = region[rng() % region.size()], g = region[rng() % region.size()];
      if (!(s == g)) queries.push_back({s, g});
    }
  }
};

const PathWorld& World() {
  static const PathWorld world;
  return world;
}

void BM_Path_AStar(benchmark::State& state) {
  const PathWorld& w = World();
  AStarFindPath search;
  search.Init(w.columnMajor.data(), kGridSide, kGridSide);
  std::vector<AStar::Point> points;
  points.reserve(4096);
  // One warm pass: the open list reaches its largest size.
  for (const auto& q : w.queries) search.FindWay(q.first, q.second);
  long found = 0, allocations = 0, searches = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    for (const auto& q : w.queries) {
      points.clear();
      if (search.FindWay(q.first, q.second)) {
        search.GenerateInflexPoint(&points, 0.0f);
        ++found;
      }
    }
    allocations += g_allocations.load() - before;
    searches += kQueries;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(searches);
  state.counters["allocs/search"] = static_cast<double>(allocations) / static_cast<double>(searches);
  state.counters["s/query"] = benchmark::Counter(static_cast<double>(searches),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Dijkstra with the same moves and step costs (no turn cost, no heuristic),
// stopping when the goal is settled; its arrays are allocated once too.
void BM_Path_Dijkstra(benchmark::State& state) {
  const PathWorld& w = World();
  const size_t cells = w.rows.size();
  std::vector<int> dist(cells);
  std::vector<int> parent(cells);
  using Item = std::pair<int, int>;  // (distance, cell)
  std::vector<Item> storage;
  storage.reserve(cells);
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open(std::greater<Item>(), std::move(storage));
  long found = 0, searches = 0;
  for (auto _ : state) {
    for (const auto& q : w.queries) {
      std::fill(dist.begin(), dist.end(), INT32_MAX);
      while (!open.empty()) open.pop();
      const int s = q.first.y * kGridSide + q.first.x, g = q.second.y * kGridSide + q.second.x;
      dist[s] = 0;
      open.push({0, s});
      while (!open.empty()) {
        const auto [d, c] = open.top();
        open.pop();
        if (d > dist[c]) continue;
        if (c == g) {
          ++found;
          break;
        }
        const int cx = c % kGridSide, cy = c / kGridSide;
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy) {
            if (!dx && !dy) continue;
            const int nx = cx + dx, ny = cy + dy;
            if (!w.Open(nx, ny)) continue;
            if (dx && dy && (!w.Open(nx, cy) || !w.Open(cx, ny))) continue;
            const int n = ny * kGridSide + nx;
            const int nd = d + (dx && dy ? AStarFindPath::kDiagonalCost : AStarFindPath::kStraightCost);
            if (nd < dist[n]) {
              dist[n] = nd;
              parent[n] = c;
              open.push({nd, n});
            }
          }
      }
      ++searches;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(searches);
  state.counters["s/query"] = benchmark::Counter(static_cast<double>(searches),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SAP10k_ArraySAP)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP10k_BulletDbvt)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP10k_BulletAxisSweep)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP10kBusy_ArraySAP)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP10kBusy_BulletDbvt)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP10kBusy_BulletAxisSweep)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP1k_ArraySAP)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_SAP1k_BruteForce)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_Path_AStar)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Path_Dijkstra)->Unit(benchmark::kMillisecond)->Iterations(2);

// Keeps each benchmark's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) {
        // CPU time: the runs are single-threaded and the machine may be shared.
        seconds[r.run_name.function_name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Prints our time over the baseline's, both per frame or query, against the
// target ratio (below 1 is faster than the baseline).
void PrintRatio(const RatioReporter& r, const char* what, const char* ours, const char* baseline,
                double target) {
  const auto o = r.seconds.find(ours);
  const auto b = r.seconds.find(baseline);
  if (o == r.seconds.end() || b == r.seconds.end() || b->second <= 0) {
    return;
  }
  const double ratio = o->second / b->second;
  std::printf("ratio %-40s %6.3f  (%9.1f us / %9.1f us; target < %.2f: %s)\n", what, ratio, o->second * 1e6,
              b->second * 1e6, target, ratio < target ? "met" : "MISSED");
}

// The broad phases compared must agree: the same exact pairs after the same
// frames, and events of the same order (Bullet's fattened or quantised boxes
// keep near pairs longer, so its event counts may differ a little).
void PrintAgreement(const char* ours, const char* baseline) {
  const auto o = g_outcomes.find(ours);
  const auto b = g_outcomes.find(baseline);
  if (o == g_outcomes.end() || b == g_outcomes.end()) {
    return;
  }
  std::printf("check %-48s %s pairs (%zu / %zu); events/frame %.2f / %.2f\n",
              (std::string(ours) + " vs " + baseline).c_str(),
              o->second.pairs == b->second.pairs ? "same" : "DIFFERENT", o->second.pairs.size(),
              b->second.pairs.size(), o->second.eventsPerFrame, b->second.eventsPerFrame);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nour CPU time / baseline CPU time, per frame (%d frames of the same motion each)"
              " or per %d path queries:\n",
              kFrames, kQueries);
  PrintRatio(reporter, "ArraySAP 10k / Bullet dbvt", "BM_SAP10k_ArraySAP", "BM_SAP10k_BulletDbvt", 1.0);
  PrintRatio(reporter, "ArraySAP 10k / Bullet axis sweep", "BM_SAP10k_ArraySAP", "BM_SAP10k_BulletAxisSweep", 1.0);
  PrintRatio(reporter, "ArraySAP 10k busy / Bullet dbvt", "BM_SAP10kBusy_ArraySAP", "BM_SAP10kBusy_BulletDbvt",
             1.0);
  PrintRatio(reporter, "ArraySAP 10k busy / Bullet axis sweep", "BM_SAP10kBusy_ArraySAP",
             "BM_SAP10kBusy_BulletAxisSweep", 1.0);
  PrintRatio(reporter, "ArraySAP 1k / brute force 1k", "BM_SAP1k_ArraySAP", "BM_SAP1k_BruteForce", 1.0);
  PrintRatio(reporter, "A* / Dijkstra", "BM_Path_AStar", "BM_Path_Dijkstra", 0.2);
  PrintAgreement("ArraySAP 10k", "Bullet dbvt");
  PrintAgreement("ArraySAP 10k", "Bullet axis sweep");
  PrintAgreement("ArraySAP 10k busy", "Bullet dbvt busy");
  PrintAgreement("ArraySAP 10k busy", "Bullet axis sweep busy");
  PrintAgreement("ArraySAP 1k", "brute force 1k");
  benchmark::Shutdown();
  return 0;
}
