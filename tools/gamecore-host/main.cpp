// gamecore-host: runs a game package through the same entry points as the Java
// host: init with the surface size, one call per frame, mouse as touch,
// pause/resume on window focus, Escape and F1 as the back and menu keys.
// Headless by default; closing the window ends a windowed run.
//
//   gamecore-host PACKAGE [--frames N] [--size WxH] [--window]
//                 [--screenshot FILE --at FRAME ...] [--tap FRAME:X:Y ...]
//                 [--pause-at FRAME --resume-at FRAME] [--storage DIR] [--no-pacing]
//
// Prints one summary line at the end: frames, mean and worst frame time, draw
// calls per frame, script errors.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/GameHost.h"
#include "content/LogFile.h"
#include "engine/Director.h"
#include "engine/FileService.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "platform/GLViewEGL.h"
#include "platform/GLViewSDL.h"
#include "platform/HostServices.h"
#include "resource/ResService.h"

namespace {

struct Shot {
  std::string file;
  long frame = 0;
};

struct Tap {
  long frame = 0;
  float x = 0;
  float y = 0;
};

struct Options {
  std::string package;
  long frames = -1;  // until the game ends
  int width = 1280;
  int height = 720;
  bool window = false;
  bool pacing = true;
  long pauseAt = -1;
  long resumeAt = -1;
  std::string storage;
  std::vector<Shot> shots;
  std::vector<Tap> taps;
};

int g_scriptErrors = 0;
// Set once the writable folder is known: the run log "log.txt" goes there.
bool g_runLog = false;

void CountScriptErrors(const char* line, void*) {
  if (std::strncmp(line, "[LUA ERROR]", 11) == 0) ++g_scriptErrors;
  if (g_runLog) LogFile::sharedLogFile()->print(line);
}

int Usage() {
  std::fprintf(stderr,
               "usage: gamecore-host PACKAGE [--frames N] [--size WxH] [--window]\n"
               "                     [--screenshot FILE --at FRAME ...] [--tap FRAME:X:Y ...]\n"
               "                     [--pause-at FRAME --resume-at FRAME] [--storage DIR] [--no-pacing]\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--frames" && hasValue) {
      options->frames = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &options->width, &options->height) != 2 || options->width <= 0 ||
          options->height <= 0) {
        return false;
      }
    } else if (arg == "--window") {
      options->window = true;
    } else if (arg == "--no-pacing") {
      options->pacing = false;
    } else if (arg == "--pause-at" && hasValue) {
      options->pauseAt = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--resume-at" && hasValue) {
      options->resumeAt = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--storage" && hasValue) {
      options->storage = argv[++i];
    } else if (arg == "--screenshot" && i + 3 < argc && std::strcmp(argv[i + 2], "--at") == 0) {
      Shot shot;
      shot.file = argv[i + 1];
      shot.frame = std::strtol(argv[i + 3], nullptr, 10);
      options->shots.push_back(shot);
      i += 3;
    } else if (arg == "--tap" && hasValue) {
      Tap tap;
      if (std::sscanf(argv[++i], "%ld:%f:%f", &tap.frame, &tap.x, &tap.y) != 3) return false;
      options->taps.push_back(tap);
    } else if (!arg.empty() && arg[0] != '-' && options->package.empty()) {
      options->package = arg;
    } else {
      return false;
    }
  }
  return !options->package.empty();
}

// The screenshots due at the current frame. In a window they are read just
// before the frame is presented (the back buffer is undefined after the swap);
// headless, after the frame.
struct ShotTaker {
  const std::vector<Shot>* shots = nullptr;
  const engine::GLView* view = nullptr;
  long frame = 0;
  long takenFor = 0;
  // Time spent writing them, kept out of the frame times.
  double seconds = 0;
};

void TakeShots(void* context) {
  ShotTaker* taker = static_cast<ShotTaker*>(context);
  if (taker->takenFor == taker->frame) return;
  taker->takenFor = taker->frame;
  const auto start = std::chrono::steady_clock::now();
  for (const Shot& shot : *taker->shots) {
    if (shot.frame == taker->frame && !platform::SaveScreenshotPNG(*taker->view, shot.file.c_str())) {
      std::fprintf(stderr, "gamecore-host: screenshot %s failed\n", shot.file.c_str());
    }
  }
  taker->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  if (options.storage.empty()) options.storage = "/tmp/gamecore-host-storage";
  engine::SetLogLineHook(CountScriptErrors, nullptr);

  engine::FileService* files = engine::FileService::sharedFileService();
  if (!files->setPackagePath(options.package)) {
    std::fprintf(stderr, "gamecore-host: no game package at %s\n", options.package.c_str());
    return 1;
  }
  files->createDirectory(options.storage);
  std::string storage = options.storage;
  if (storage.back() != '/') storage += '/';
  platform::DesktopHostServices services;
  services.setExternalStoragePath(storage);
  platform::SetHostServices(&services);
  files->setWritablePath(storage);
  files->setExternalStoragePath(storage);
  LogFile::sharedLogFile()->UseBuffer(ResService::sharedResService()->GetLogBuffer());
  g_runLog = true;

  std::unique_ptr<engine::GLView> view;
  platform::GLViewSDL* window = nullptr;
  ShotTaker shots;
  if (options.window) {
    std::unique_ptr<platform::GLViewSDL> sdl = platform::GLViewSDL::Create("gamecore", options.width, options.height);
    if (sdl) sdl->SetPresentHook(TakeShots, &shots);
    window = sdl.get();
    view = std::move(sdl);
  } else {
    view = platform::GLViewEGL::CreateHeadless(options.width, options.height);
  }
  if (!view) {
    std::fprintf(stderr, "gamecore-host: no GL view\n");
    return 1;
  }
  shots.shots = &options.shots;
  shots.view = view.get();

  const auto launchStart = std::chrono::steady_clock::now();
  gamehost::Init(view.get(), options.width, options.height);

  engine::Director* director = engine::Director::getInstance();
  double totalSeconds = 0;
  double worstSeconds = 0;
  double firstFrameSeconds = 0;
  unsigned long long drawCalls = 0;
  long frame = 0;
  bool paused = false;
  auto nextFrame = std::chrono::steady_clock::now();
  while ((options.frames < 0 || frame < options.frames) && !gamehost::HasEnded()) {
    // Window focus plays the Java host's pause and resume.
    if (window) {
      if (!window->pollEvents()) break;
      const platform::GLViewSDL::FocusChange focus = window->TakeFocusChange();
      if (focus == platform::GLViewSDL::FocusChange::Lost && !paused) {
        gamehost::Pause();
        paused = true;
      } else if (focus == platform::GLViewSDL::FocusChange::Gained && paused) {
        gamehost::Resume();
        paused = false;
      }
    }
    ++frame;
    // The Java host pauses between frames; so does this one, on request.
    if (frame == options.pauseAt && !paused) {
      gamehost::Pause();
      paused = true;
    }
    if (frame == options.resumeAt && paused) {
      gamehost::Resume();
      paused = false;
    }
    for (const Tap& tap : options.taps) {
      if (tap.frame == frame) gamehost::TouchesBegin(0, tap.x, tap.y);
      if (tap.frame + 1 == frame) gamehost::TouchesEnd(0, tap.x, tap.y);
    }
    shots.frame = frame;
    shots.seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    gamehost::Frame();
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count() - shots.seconds;
    if (frame == 1) firstFrameSeconds = std::chrono::duration<double>(end - launchStart).count();
    totalSeconds += seconds;
    if (seconds > worstSeconds) worstSeconds = seconds;
    drawCalls += director->getDrawCallsLastFrame();
    if (window) {
      // No present this frame (the game ended in it): nothing was drawn to take.
      for (const Shot& shot : options.shots) {
        if (shot.frame == frame && shots.takenFor != frame) {
          std::fprintf(stderr, "gamecore-host: screenshot %s failed: no frame drawn\n", shot.file.c_str());
        }
      }
    } else {
      TakeShots(&shots);
    }
    if (options.pacing) {
      nextFrame += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(director->getAnimationInterval()));
      const auto now = std::chrono::steady_clock::now();
      if (nextFrame > now) {
        std::this_thread::sleep_until(nextFrame);
      } else {
        nextFrame = now;
      }
    }
  }

  const bool ended = gamehost::HasEnded();
  gamehost::Shutdown();
  platform::SetHostServices(nullptr);
  engine::SetLogLineHook(nullptr, nullptr);
  g_runLog = false;
  const double frames = frame > 0 ? static_cast<double>(frame) : 1.0;
  std::printf(
      "frames=%ld mean_ms=%.3f worst_ms=%.3f draw_calls_per_frame=%.2f script_errors=%d launch_to_first_frame_ms=%.1f "
      "ended_by_game=%s\n",
      frame, totalSeconds / frames * 1000.0, worstSeconds * 1000.0, static_cast<double>(drawCalls) / frames,
      g_scriptErrors, firstFrameSeconds * 1000.0, ended ? "yes" : "no");
  return 0;
}
