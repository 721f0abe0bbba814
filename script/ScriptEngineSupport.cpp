/*
 * Connects engine callbacks to Lua functions that scripts pass in as integer handler ids. An
 * action, touch, key press, tick or notification arrives in an adapter object, which looks up the
 * shared ScriptHost at that moment, pushes its arguments and calls ExecuteFunctionByHandler; with
 * no host the event is dropped. Each adapter releases its id when it is destroyed, so an id must
 * not be shared between two of them. Ticks and observers are also kept in two global lists, where
 * a script reaches them again through the number it got on registration. Neither list is locked.
 */
#include "script/ScriptEngineSupport.h"

#include <memory>
#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/NotificationCenter.h"
#include "engine/Scheduler.h"
#include "script/ScriptHost.h"

namespace {

// Id 0 stands for no handler. Without a host there is nothing to release either, because the
// function table went away with the Lua state, so adapters may outlive the host.
void RemoveHandler(int handler) {
  if (handler == 0) return;
  if (ScriptHost* host = ScriptHost::Shared()) host->RemoveHandler(handler);
}

// Runs a handler with the node as its only argument.
class ScriptCallFuncHandler : public engine::ICallFuncHandler {
 public:
  explicit ScriptCallFuncHandler(int handler) : m_handler(handler) {}
  ~ScriptCallFuncHandler() override { RemoveHandler(m_handler); }
  void Call(engine::Node* target) override {
    ScriptHost* host = ScriptHost::Shared();
    if (host == nullptr) return;
    // Without a target the function is called with no argument at all, so the script sees nil for
    // its parameter.
    if (target != nullptr) {
      host->PushObject(target, "Node");
      host->ExecuteFunctionByHandler(m_handler, 1);
    } else {
      host->ExecuteFunctionByHandler(m_handler, 0);
    }
  }

 private:
  int m_handler;
};

// One script-scheduled tick; the scheduler calls update through the selector.
class ScriptScheduleEntry : public engine::Ref {
 public:
  ScriptScheduleEntry(int id, int handler) : m_id(id), m_handler(handler) {}
  ~ScriptScheduleEntry() override { RemoveHandler(m_handler); }
  void Tick(float dt) {
    ScriptHost* host = ScriptHost::Shared();
    if (host == nullptr) return;
    host->PushFloat(dt);
    host->ExecuteFunctionByHandler(m_handler, 1);
  }
  int GetId() const { return m_id; }

 private:
  int m_id;
  int m_handler;
};

// Holds the reference each entry was created with; unscheduleScriptEntry takes the entry out and
// gives that reference up.
std::vector<ScriptScheduleEntry*> g_entries;
int g_lastEntryId = 0;

class ScriptObserver : public engine::INotificationObserver {
 public:
  ScriptObserver(int id, int handler, std::string name) : m_id(id), m_handler(handler), m_name(std::move(name)) {}
  ~ScriptObserver() override { RemoveHandler(m_handler); }
  void onNotification(const std::string& name, void* object) override {
    ScriptHost* host = ScriptHost::Shared();
    if (host == nullptr) return;
    host->PushString(name.c_str());
    host->ExecuteFunctionByHandler(m_handler, 1);
  }
  int GetId() const { return m_id; }
  const std::string& GetName() const { return m_name; }

 private:
  int m_id;
  int m_handler;
  std::string m_name;
};

// Owns the observers: erasing an element destroys the observer, and with it goes the script
// handler.
std::vector<std::unique_ptr<ScriptObserver>> g_observers;
int g_lastObserverId = 0;

}  // namespace

engine::CallFunc* ScriptActions::CallFunc(LUA_FUNCTION f) {
  return engine::CallFunc::create(new ScriptCallFuncHandler(f));
}

engine::Sequence* ScriptActions::Sequence(engine::FiniteTimeAction* a, engine::FiniteTimeAction* b) {
  return engine::Sequence::createWithTwoActions(a, b);
}

engine::Spawn* ScriptActions::Spawn(engine::FiniteTimeAction* a, engine::FiniteTimeAction* b) {
  return engine::Spawn::createWithTwoActions(a, b);
}

// The returned layer is autoreleased, so the caller has to add it to a parent or retain it before
// the pool is drained. Touches start only with onEnter.
ScriptTouchLayer* ScriptTouchLayer::create(LUA_FUNCTION f, int priority, bool swallows) {
  ScriptTouchLayer* layer = new ScriptTouchLayer();
  layer->m_handler = f;
  layer->m_priority = priority;
  layer->m_swallows = swallows;
  layer->init();
  layer->autorelease();
  return layer;
}

// Also runs for a layer that onExit has already taken off the dispatcher. Repeating the removal
// here means no dispatcher entry can point at a destroyed layer.
ScriptTouchLayer::~ScriptTouchLayer() {
  engine::Director::getInstance()->getTouchDispatcher()->removeDelegate(this);
  RemoveHandler(m_handler);
}

void ScriptTouchLayer::onEnter() {
  engine::Node::onEnter();
  engine::Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, m_priority, m_swallows);
}

void ScriptTouchLayer::onExit() {
  engine::Director::getInstance()->getTouchDispatcher()->removeDelegate(this);
  engine::Node::onExit();
}

// A touch at (10, 20) becomes f("began", 10, 20). The result is the int the host makes of the
// return value: true gives 1 and claims the touch, while nil, a string, a script error or an
// absent host gives 0 and lets it pass.
int ScriptTouchLayer::Report(const char* phase, engine::Touch* touch) {
  ScriptHost* host = ScriptHost::Shared();
  if (host == nullptr) return 0;
  host->PushString(phase);
  host->PushFloat(touch->getLocation().x);
  host->PushFloat(touch->getLocation().y);
  return host->ExecuteFunctionByHandler(m_handler, 3);
}

bool ScriptTouchLayer::onTouchBegan(engine::Touch* touch) { return Report("began", touch) != 0; }
void ScriptTouchLayer::onTouchMoved(engine::Touch* touch) { Report("moved", touch); }
void ScriptTouchLayer::onTouchEnded(engine::Touch* touch) { Report("ended", touch); }
void ScriptTouchLayer::onTouchCancelled(engine::Touch* touch) { Report("cancelled", touch); }

ScriptKeypadLayer* ScriptKeypadLayer::create(LUA_FUNCTION f) {
  ScriptKeypadLayer* layer = new ScriptKeypadLayer();
  layer->m_handler = f;
  layer->init();
  layer->autorelease();
  return layer;
}

ScriptKeypadLayer::~ScriptKeypadLayer() {
  engine::Director::getInstance()->getKeypadDispatcher()->removeDelegate(this);
  RemoveHandler(m_handler);
}

void ScriptKeypadLayer::onEnter() {
  engine::Node::onEnter();
  engine::Director::getInstance()->getKeypadDispatcher()->addDelegate(this);
}

void ScriptKeypadLayer::onExit() {
  engine::Director::getInstance()->getKeypadDispatcher()->removeDelegate(this);
  engine::Node::onExit();
}

void ScriptKeypadLayer::keyBackClicked() {
  if (ScriptHost* host = ScriptHost::Shared()) {
    host->PushString("back");
    host->ExecuteFunctionByHandler(m_handler, 1);
  }
}

void ScriptKeypadLayer::keyMenuClicked() {
  if (ScriptHost* host = ScriptHost::Shared()) {
    host->PushString("menu");
    host->ExecuteFunctionByHandler(m_handler, 1);
  }
}

int ScriptScheduler::scheduleScriptFunc(LUA_FUNCTION f, float interval, bool paused) {
  // The counter is raised before use, so the first id is 1 and 0 never names an early entry.
  ScriptScheduleEntry* entry = new ScriptScheduleEntry(++g_lastEntryId, f);
  g_entries.push_back(entry);
  // The cast to the base selector type holds only because the target passed beside it really is a
  // ScriptScheduleEntry.
  engine::Director::getInstance()->getScheduler()->schedule(
      static_cast<engine::SEL_SCHEDULE>(&ScriptScheduleEntry::Tick), entry, interval, paused);
  return entry->GetId();
}

// An unknown or already removed id matches nothing and is ignored. The loop must return after the
// erase, which invalidates its iterator.
void ScriptScheduler::unscheduleScriptEntry(int entryId) {
  for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
    if ((*it)->GetId() != entryId) continue;
    ScriptScheduleEntry* entry = *it;
    g_entries.erase(it);
    // Every entry is its own scheduler target, so this stops one script tick and leaves the others
    // running.
    engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(entry);
    // The scheduler may be running this very entry: let the frame's pool free it.
    entry->autorelease();
    return;
  }
}

// Paused entries count too, since the list only shrinks on unscheduling.
int ScriptScheduler::activeCount() { return static_cast<int>(g_entries.size()); }

void ScriptNotifications::post(const char* name) {
  engine::NotificationCenter::sharedNotificationCenter()->postNotification(name != nullptr ? name : "");
}

int ScriptNotifications::addObserver(const char* name, LUA_FUNCTION f) {
  if (f == 0 || name == nullptr) return 0;
  auto observer = std::make_unique<ScriptObserver>(++g_lastObserverId, f, name);
  // When registration is refused, the local unique_ptr destroys the observer, which releases f.
  // The id is used up all the same: if 2 fails, the next observer gets 3.
  if (!engine::NotificationCenter::sharedNotificationCenter()->addObserver(observer.get(), observer.get(), name)) {
    return 0;
  }
  g_observers.push_back(std::move(observer));
  return g_lastObserverId;
}

void ScriptNotifications::removeObserver(int observerId) {
  for (auto it = g_observers.begin(); it != g_observers.end(); ++it) {
    if ((*it)->GetId() != observerId) continue;
    // Must come before the erase, which destroys both the observer and the name passed here.
    engine::NotificationCenter::sharedNotificationCenter()->removeObserver(it->get(), (*it)->GetName());
    g_observers.erase(it);
    return;
  }
}

// This and the two directory helpers below answer false for a null path (nil from a script)
// without asking the file service.
bool FileServiceIsFileExist(engine::FileService* self, const char* path) {
  return path != nullptr && self->isFileExist(path);
}

bool FileServiceCreateDirectory(engine::FileService* self, const char* path) {
  return path != nullptr && self->createDirectory(path);
}

bool FileServiceRemoveDirectory(engine::FileService* self, const char* path) {
  return path != nullptr && self->removeDirectory(path);
}

engine::IAudioEngine* ScriptAudio::sharedEngine() { return engine::SharedAudioEngine(); }
