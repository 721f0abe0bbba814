// Broad-phase frame cost against Bullet's two broad phases and brute force,
// and path-search cost against a plain Dijkstra, each measured in the same run.
// The ratios are printed at the end ("baseline time / our time").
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

struct Mover {
  float x, y, vx, vy, w, h;
};

struct Scene {
  std::vector<AABB> statics;
  std::vector<Mover> movers;
  Mover camera;

  Scene(unsigned boxes, unsigned moving, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0.0f, kMapSize), size(64.0f, 512.0f), speed(-3.0f, 3.0f);
    for (unsigned i = 0; i < boxes - moving; ++i) {
      const float x = pos(rng), y = pos(rng);
      statics.push_back(Box(x, y, x + size(rng), y + size(rng)));
    }
    for (unsigned i = 0; i < moving; ++i) {
      movers.push_back(Mover{pos(rng), pos(rng), speed(rng), speed(rng), 60.0f, 120.0f});
    }
    camera = Mover{kMapSize / 2, kMapSize / 2, 4.0f, 2.5f, 1280.0f + 256.0f, 720.0f + 256.0f};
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

  static void Step(Mover& m) {
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < 0 || m.x + m.w > kMapSize) m.vx = -m.vx;
    if (m.y < 0 || m.y + m.h > kMapSize) m.vy = -m.vy;
  }
  void StepAll() {
    for (Mover& m : movers) Step(m);
    Step(camera);
  }
};

// Bullet sees the same boxes the sweep does: flat extents get the same sliver.
btVector3 BtMin(const AABB& b) { return btVector3(b.min.x, b.min.y, b.min.z); }
btVector3 BtMax(const AABB& b) {
  return btVector3(b.max.x, b.max.y, b.max.z - b.min.z <= 0.000001f ? b.min.z + 0.001f : b.max.z);
}

struct CountingListener : SweepAndPrune::SAPCommonListner {
  unsigned OnPairCreate(unsigned, unsigned) override {
    ++events;
    return 0;
  }
  void OnPairDelete(unsigned, unsigned, void*) override { ++events; }
  long events = 0;
};

void RunArraySAP(benchmark::State& state, unsigned boxes) {
  Scene scene(boxes, 200, 1);
  ArraySAP sap;
  CountingListener listener;
  sap.SetCommonListner(&listener);
  unsigned id = 1;
  for (const AABB& b : scene.statics) sap.AddObject(id++, b, kTileGroup, kTileMask);
  std::vector<unsigned> handles;
  for (const Mover& m : scene.movers) handles.push_back(sap.AddObject(id++, Scene::MoverBox(m), kTileGroup, kTileMask));
  const unsigned cam = sap.AddObject(0, Scene::CameraBox(scene.camera), kCameraGroup, kCameraMask);
  sap.DumpPairs();
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    scene.StepAll();
    for (size_t i = 0; i < handles.size(); ++i) sap.UpdateObject(handles[i], Scene::MoverBox(scene.movers[i]));
    sap.UpdateObject(cam, Scene::CameraBox(scene.camera));
    benchmark::DoNotOptimize(sap.DumpPairs());
    allocations += g_allocations.load() - before;
  }
  state.counters["pairs"] = sap.GetPairCount();
  // Only the first frames grow the pair table and lists; a steady frame allocates nothing.
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["events/frame"] = benchmark::Counter(static_cast<double>(listener.events) / state.iterations());
}

template <typename Broadphase>
void RunBullet(benchmark::State& state, Broadphase& bp) {
  Scene scene(10000, 200, 1);
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  std::vector<btBroadphaseProxy*> proxies;
  uintptr_t id = 1;
  for (const AABB& b : scene.statics)
    proxies.push_back(bp.createProxy(BtMin(b), BtMax(b), BOX_SHAPE_PROXYTYPE, reinterpret_cast<void*>(id++),
                                     kTileGroup, kTileMask, &dispatcher));
  std::vector<btBroadphaseProxy*> moving;
  for (const Mover& m : scene.movers) {
    const AABB b = Scene::MoverBox(m);
    moving.push_back(bp.createProxy(BtMin(b), BtMax(b), BOX_SHAPE_PROXYTYPE, reinterpret_cast<void*>(id++),
                                    kTileGroup, kTileMask, &dispatcher));
  }
  const AABB cb = Scene::CameraBox(scene.camera);
  btBroadphaseProxy* cam = bp.createProxy(BtMin(cb), BtMax(cb), BOX_SHAPE_PROXYTYPE, nullptr, kCameraGroup,
                                          kCameraMask, &dispatcher);
  bp.calculateOverlappingPairs(&dispatcher);
  for (auto _ : state) {
    scene.StepAll();
    for (size_t i = 0; i < moving.size(); ++i) {
      const AABB b = Scene::MoverBox(scene.movers[i]);
      bp.setAabb(moving[i], BtMin(b), BtMax(b), &dispatcher);
    }
    const AABB c = Scene::CameraBox(scene.camera);
    bp.setAabb(cam, BtMin(c), BtMax(c), &dispatcher);
    bp.calculateOverlappingPairs(&dispatcher);
    benchmark::DoNotOptimize(bp.getOverlappingPairCache()->getNumOverlappingPairs());
  }
  state.counters["pairs"] = bp.getOverlappingPairCache()->getNumOverlappingPairs();
  for (btBroadphaseProxy* p : proxies) bp.destroyProxy(p, &dispatcher);
  for (btBroadphaseProxy* p : moving) bp.destroyProxy(p, &dispatcher);
  bp.destroyProxy(cam, &dispatcher);
}

void BM_SAP10k_ArraySAP(benchmark::State& state) { RunArraySAP(state, 10000); }
void BM_SAP10k_BulletDbvt(benchmark::State& state) {
  btDbvtBroadphase bp;
  RunBullet(state, bp);
}
void BM_SAP10k_BulletAxisSweep(benchmark::State& state) {
  btAxisSweep3 bp(btVector3(-1000, -1000, -10), btVector3(kMapSize + 1000, kMapSize + 1000, 10), 16384);
  RunBullet(state, bp);
}
void BM_SAP1k_ArraySAP(benchmark::State& state) { RunArraySAP(state, 1000); }

// Brute force with the same events: every pair tested each frame, the sorted
// key set compared with the last frame's.
void BM_SAP1k_BruteForce(benchmark::State& state) {
  Scene scene(1000, 200, 1);
  struct B {
    AABB box;
    unsigned short group, mask;
  };
  std::vector<B> boxes;
  for (const AABB& b : scene.statics) boxes.push_back(B{b, kTileGroup, kTileMask});
  for (const Mover& m : scene.movers) boxes.push_back(B{Scene::MoverBox(m), kTileGroup, kTileMask});
  boxes.push_back(B{Scene::CameraBox(scene.camera), kCameraGroup, kCameraMask});
  for (B& b : boxes)
    if (b.box.max.z - b.box.min.z <= 0.000001f) b.box.max.z = b.box.min.z + 0.001f;
  const size_t firstMover = scene.statics.size();
  std::vector<unsigned> previous, current, changes;
  previous.reserve(4096);
  current.reserve(4096);
  changes.reserve(4096);
  long events = 0;
  for (auto _ : state) {
    scene.StepAll();
    for (size_t i = 0; i < scene.movers.size(); ++i) {
      boxes[firstMover + i].box = Scene::MoverBox(scene.movers[i]);
      boxes[firstMover + i].box.max.z = 0.001f;
    }
    boxes.back().box = Scene::CameraBox(scene.camera);
    current.clear();
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const B& a = boxes[i];
        const B& b = boxes[j];
        if ((a.mask & b.group) && (a.group & b.mask) && a.box.min.x <= b.box.max.x && b.box.min.x <= a.box.max.x &&
            a.box.min.y <= b.box.max.y && b.box.min.y <= a.box.max.y && a.box.min.z <= b.box.max.z &&
            b.box.min.z <= a.box.max.z) {
          current.push_back(static_cast<unsigned>((i << 16) | j));
        }
      }
    }
    changes.clear();
    std::set_symmetric_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                                  std::back_inserter(changes));
    events += static_cast<long>(changes.size());
    previous.swap(current);
  }
  state.counters["pairs"] = static_cast<double>(previous.size());
  state.counters["events/frame"] = benchmark::Counter(static_cast<double>(events) / state.iterations());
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

BENCHMARK(BM_SAP10k_ArraySAP)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SAP10k_BulletDbvt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SAP10k_BulletAxisSweep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SAP1k_ArraySAP)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SAP1k_BruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path_AStar)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Path_Dijkstra)->Unit(benchmark::kMillisecond)->Iterations(2);

// Keeps each benchmark's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) {
        seconds[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

void PrintRatio(const RatioReporter& r, const char* what, const char* baseline, const char* ours,
                const char* target) {
  const auto b = r.seconds.find(baseline);
  const auto o = r.seconds.find(ours);
  if (b == r.seconds.end() || o == r.seconds.end() || o->second <= 0) {
    return;
  }
  std::printf("ratio %-38s %7.2fx  (%s / %s; target %s)\n", what, b->second / o->second, baseline, ours,
              target);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "broad phase 10k vs Bullet dbvt", "BM_SAP10k_BulletDbvt", "BM_SAP10k_ArraySAP", "> 1");
  PrintRatio(reporter, "broad phase 10k vs Bullet axis sweep", "BM_SAP10k_BulletAxisSweep", "BM_SAP10k_ArraySAP",
             "> 1");
  PrintRatio(reporter, "broad phase 1k vs brute force", "BM_SAP1k_BruteForce", "BM_SAP1k_ArraySAP", "> 1");
  PrintRatio(reporter, "A* vs Dijkstra, per query", "BM_Path_Dijkstra", "BM_Path_AStar", ">= 5");
  benchmark::Shutdown();
  return 0;
}
