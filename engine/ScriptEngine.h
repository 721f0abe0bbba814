// What the engine needs from the script host: running a script function held
// as a handler id, and dropping such ids. The script host registers itself
// here at launch; the registration is borrowed (the host owns itself) and is
// purged at shutdown. GL thread only.
#pragma once

namespace engine {

class IScriptEngine {
 public:
  virtual ~IScriptEngine() = default;
  // Calls the function with dt as its one argument; returns its result as an
  // int (0 on a script error, which the host logs).
  virtual int executeSchedule(int handler, float dt) = 0;
  // Calls the function with no arguments.
  virtual int executeHandler(int handler) = 0;
  virtual void removeScriptHandler(int handler) = 0;
};

class ScriptEngineManager {
 public:
  static void setScriptEngine(IScriptEngine* engine);
  // Null when no script host is registered.
  static IScriptEngine* getScriptEngine();
  static void removeScriptEngine();
};

}  // namespace engine
