// Engine pieces that call script functions: actions that run a handler, a
// touch layer and a key listener that report to handlers, per-frame ticks
// scheduled from scripts, notification observers, and the file service's
// script additions. Every handler id given here is owned (and removed) by the
// object it was given to. GL thread only.
#pragma once

#include <string>

#include "engine/Action.h"
#include "engine/Audio.h"
#include "engine/FileService.h"
#include "engine/ActionInterval.h"
#include "engine/Node.h"
#include "engine/TouchDispatcher.h"
#include "script/toluafix.h"

class ScriptActions {
 public:
  // An instant action calling f(target node) when it runs.
  static engine::CallFunc* CallFunc(LUA_FUNCTION f);
  // Runs a then b; a convenience for scripts building longer sequences.
  static engine::Sequence* Sequence(engine::FiniteTimeAction* a, engine::FiniteTimeAction* b);
  static engine::Spawn* Spawn(engine::FiniteTimeAction* a, engine::FiniteTimeAction* b);
};

// A node that, while on the running scene, receives single touches at a
// priority and reports them as f(phase, x, y) with phase "began", "moved",
// "ended" or "cancelled"; a true result on "began" claims the touch.
class ScriptTouchLayer : public engine::Node, public engine::ITargetedTouchDelegate {
 public:
  static ScriptTouchLayer* create(LUA_FUNCTION f, int priority, bool swallows);
  ~ScriptTouchLayer() override;

  void onEnter() override;
  void onExit() override;
  bool onTouchBegan(engine::Touch* touch) override;
  void onTouchMoved(engine::Touch* touch) override;
  void onTouchEnded(engine::Touch* touch) override;
  void onTouchCancelled(engine::Touch* touch) override;

 private:
  ScriptTouchLayer() = default;
  int Report(const char* phase, engine::Touch* touch);

  int m_handler = 0;
  int m_priority = 0;
  bool m_swallows = true;
};

// Back and menu keys as f("back") and f("menu"), while the node is on the scene.
class ScriptKeypadLayer : public engine::Node, public engine::IKeypadDelegate {
 public:
  static ScriptKeypadLayer* create(LUA_FUNCTION f);
  ~ScriptKeypadLayer() override;
  void onEnter() override;
  void onExit() override;
  void keyBackClicked() override;
  void keyMenuClicked() override;

 private:
  ScriptKeypadLayer() = default;
  int m_handler = 0;
};

// Script functions called f(dt) by the director's scheduler every interval
// seconds (every frame for 0). Entries live until unscheduled.
class ScriptScheduler {
 public:
  // Returns the entry id (never 0).
  static int scheduleScriptFunc(LUA_FUNCTION f, float interval, bool paused);
  static void unscheduleScriptEntry(int entryId);
  static int activeCount();
};

// Notifications by name delivered to script functions as f(name).
class ScriptNotifications {
 public:
  static void post(const char* name);
  // Returns an observer id for removeObserver (0 when f is missing).
  static int addObserver(const char* name, LUA_FUNCTION f);
  static void removeObserver(int observerId);
};

// The process's audio engine for scripts.
class ScriptAudio {
 public:
  static engine::IAudioEngine* sharedEngine();
};

// The file service's script additions, bound as its methods (self first); the
// calls that take or give a Data come with the voice package.
bool FileServiceIsFileExist(engine::FileService* self, const char* path);
bool FileServiceCreateDirectory(engine::FileService* self, const char* path);
bool FileServiceRemoveDirectory(engine::FileService* self, const char* path);
