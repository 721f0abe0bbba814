// 10,000 sprites from 4 textures drawn headless on llvmpipe. Reports the draw
// calls per frame against the number of texture runs in the child order, and
// the CPU time of the scene update plus command building (visit + batch
// preparation) as a ratio to filling the same vertex array in a tight loop,
// measured in the same run; for information also to a tight loop that keeps
// each sprite's sine and cosine, which the first one recomputes every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/Director.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"
#include "engine/Types.h"
#include "platform/GLViewEGL.h"

using namespace engine;

namespace {

constexpr int kSprites = 10000;
constexpr int kTextures = 4;

struct World {
  std::unique_ptr<platform::GLViewEGL> view;
  Scene* scene = nullptr;
  std::vector<Sprite*> sprites;
  Texture2D* textures[kTextures] = {};
  int runs = 0;
};

World* g_world = nullptr;
// CPU time per iteration in microseconds, the unit both are registered with.
double g_baselineUs = 0;
double g_engineUs = 0;
double g_keptTrigUs = 0;
unsigned g_drawCalls = 0;
// The targets the summary line checks.
constexpr double kMaxRatio = 2.0;
constexpr double kMaxCallsPerRun = 1.0;

// Sprites in runs of runLength per texture, cycling through the four.
World* MakeWorld(int runLength) {
  auto* w = new World();
  w->view = platform::GLViewEGL::CreateHeadless(1024, 640);
  if (!w->view) return nullptr;
  w->view->setDesignResolutionSize(1024, 640, ResolutionPolicy::SHOW_ALL);
  Director* d = Director::getInstance();
  d->setOpenGLView(w->view.get());
  for (int t = 0; t < kTextures; ++t) {
    std::vector<unsigned char> px(16 * 16 * 4, static_cast<unsigned char>(60 * (t + 1)));
    w->textures[t] = new Texture2D();
    w->textures[t]->initWithData(px.data(), px.size(), PixelFormat::RGBA8888, 16, 16, Size());
  }
  w->scene = Scene::create();
  w->scene->retain();
  int last = -1;
  for (int i = 0; i < kSprites; ++i) {
    int t = (i / runLength) % kTextures;
    if (t != last) ++w->runs;
    last = t;
    Sprite* s = Sprite::createWithTexture(w->textures[t]);
    s->setPosition(static_cast<float>(i % 1000), static_cast<float>((i / 1000) * 60));
    s->setRotation(static_cast<float>(i % 360));
    w->scene->addChild(s);
    w->sprites.push_back(s);
  }
  w->scene->onEnter();
  return w;
}

void Step(World* w, float phase) {
  // The scene update: every sprite moves (its transform is rebuilt).
  for (size_t i = 0; i < w->sprites.size(); ++i) {
    w->sprites[i]->setPosition(static_cast<float>(i % 1000) + phase, static_cast<float>((i / 1000) * 60));
  }
}

void BM_EngineUpdateAndCommands(benchmark::State& state) {
  World* w = g_world;
  Director* d = Director::getInstance();
  Renderer* r = d->getRenderer();
  float phase = 0;
  for (auto _ : state) {
    phase = phase > 10 ? 0 : phase + 0.5f;
    Step(w, phase);
    w->scene->visit(r, d->getMatrixStack()->get(MatrixStackType::MODELVIEW), 0);
    r->prepareBatches();
    benchmark::DoNotOptimize(r);
    r->clear();
  }
}

// The same vertex array filled directly: per sprite, its transform from
// position, rotation and anchor, and four transformed, coloured, textured corners.
void BM_BaselineTightFill(benchmark::State& state) {
  std::vector<V3F_C4B_T2F> out(kSprites * 4);
  struct Src {
    float x, y, rot;
  };
  std::vector<Src> src(kSprites);
  for (int i = 0; i < kSprites; ++i) src[i] = {static_cast<float>(i % 1000), static_cast<float>((i / 1000) * 60),
                                               static_cast<float>(i % 360)};
  float phase = 0;
  for (auto _ : state) {
    phase = phase > 10 ? 0 : phase + 0.5f;
    for (int i = 0; i < kSprites; ++i) {
      float rad = -src[i].rot * 3.14159265f / 180.0f;
      float c = std::cos(rad), s = std::sin(rad);
      float tx = src[i].x + phase - (c * 8 - s * 8), ty = src[i].y - (s * 8 + c * 8);
      const float cx[4] = {0, 0, 16, 16}, cy[4] = {16, 0, 16, 0};
      for (int k = 0; k < 4; ++k) {
        V3F_C4B_T2F& v = out[static_cast<size_t>(i) * 4 + k];
        v.vertices = Vec3(c * cx[k] - s * cy[k] + tx, s * cx[k] + c * cy[k] + ty, 0);
        v.colors = Color4B(255, 255, 255, 255);
        v.texCoords = {cx[k] / 16, 1 - cy[k] / 16};
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// As above, but with each sprite's sine and cosine kept from frame to frame,
// as the engine keeps them for sprites that do not turn. The fill above spends
// most of its time on them; this one shows what the vertex work alone costs.
void BM_BaselineTightFillKeptTrig(benchmark::State& state) {
  std::vector<V3F_C4B_T2F> out(kSprites * 4);
  struct Src {
    float x, y, c, s;
  };
  std::vector<Src> src(kSprites);
  for (int i = 0; i < kSprites; ++i) {
    float rad = -static_cast<float>(i % 360) * 3.14159265f / 180.0f;
    src[i] = {static_cast<float>(i % 1000), static_cast<float>((i / 1000) * 60), std::cos(rad), std::sin(rad)};
  }
  float phase = 0;
  for (auto _ : state) {
    phase = phase > 10 ? 0 : phase + 0.5f;
    for (int i = 0; i < kSprites; ++i) {
      const float c = src[i].c, s = src[i].s;
      float tx = src[i].x + phase - (c * 8 - s * 8), ty = src[i].y - (s * 8 + c * 8);
      const float cx[4] = {0, 0, 16, 16}, cy[4] = {16, 0, 16, 0};
      for (int k = 0; k < 4; ++k) {
        V3F_C4B_T2F& v = out[static_cast<size_t>(i) * 4 + k];
        v.vertices = Vec3(c * cx[k] - s * cy[k] + tx, s * cx[k] + c * cy[k] + ty, 0);
        v.colors = Color4B(255, 255, 255, 255);
        v.texCoords = {cx[k] / 16, 1 - cy[k] / 16};
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_FullFrameDrawCalls(benchmark::State& state) {
  World* w = g_world;
  Director* d = Director::getInstance();
  if (d->getRunningScene() != w->scene) d->runWithScene(w->scene);
  float phase = 0;
  for (auto _ : state) {
    phase = phase > 10 ? 0 : phase + 0.5f;
    Step(w, phase);
    d->mainLoop();
  }
  g_drawCalls = d->getDrawCallsLastFrame();
  state.counters["draw_calls_per_frame"] = d->getDrawCallsLastFrame();
  state.counters["texture_runs"] = w->runs;
  state.counters["calls_per_run"] = static_cast<double>(d->getDrawCallsLastFrame()) / w->runs;
}

}  // namespace

int main(int argc, char** argv) {
  g_world = MakeWorld(kSprites / kTextures);
  if (!g_world) {
    std::fprintf(stderr, "no headless EGL\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // Measured here and compared below, so the ratio comes from one run.
  struct Reporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        // With repetitions, the median stands for the benchmark.
        if (!r.aggregate_name.empty() && r.aggregate_name != "median") continue;
        if (r.run_name.function_name == "BM_BaselineTightFill") g_baselineUs = r.GetAdjustedCPUTime();
        if (r.run_name.function_name == "BM_EngineUpdateAndCommands") g_engineUs = r.GetAdjustedCPUTime();
        if (r.run_name.function_name == "BM_BaselineTightFillKeptTrig") g_keptTrigUs = r.GetAdjustedCPUTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RegisterBenchmark("BM_BaselineTightFill", BM_BaselineTightFill)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_BaselineTightFillKeptTrig", BM_BaselineTightFillKeptTrig)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_EngineUpdateAndCommands", BM_EngineUpdateAndCommands)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FullFrameDrawCalls", BM_FullFrameDrawCalls)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_baselineUs > 0 && g_engineUs > 0) {
    const double ratio = g_engineUs / g_baselineUs;
    std::printf("engine update+commands %.0f us / tight fill %.0f us = %.2fx (target <= %.1fx: %s)\n",
                g_engineUs, g_baselineUs, ratio, kMaxRatio, ratio <= kMaxRatio ? "met" : "MISSED");
  }
  if (g_keptTrigUs > 0 && g_engineUs > 0) {
    std::printf("engine update+commands / tight fill with kept sine and cosine %.0f us = %.2fx (no target)\n",
                g_keptTrigUs, g_engineUs / g_keptTrigUs);
  }
  if (g_drawCalls > 0) {
    const double perRun = static_cast<double>(g_drawCalls) / g_world->runs;
    std::printf("draw calls per frame %u for %d texture runs (target <= %.0f per run: %s)\n", g_drawCalls,
                g_world->runs, kMaxCallsPerRun, perRun <= kMaxCallsPerRun ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
