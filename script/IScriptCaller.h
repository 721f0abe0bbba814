// The one way native code calls scripts: push a function (global name or handler
// id), push its arguments in order, execute with their count, clean. Subsystems
// hold this narrow interface so they can be tested without a script state.
// GL thread only; the script host implements it.
#pragma once

#include <cstddef>

class IScriptCaller {
 public:
  virtual ~IScriptCaller() = default;

  // False (with a log line, nothing left pushed) when the global is not a function.
  virtual bool PushGlobalFunction(const char* name) = 0;
  // False (with a log line, nothing left pushed) for 0, a removed or an unknown id.
  virtual bool PushFunctionByHandler(int handler) = 0;
  virtual void PushInt(int value) = 0;
  virtual void PushFloat(double value) = 0;
  virtual void PushBoolean(bool value) = 0;
  virtual void PushString(const char* text) = 0;
  virtual void PushString(const char* bytes, std::size_t length) = 0;
  virtual void PushNil() = 0;

  // Calls the function below the numArgs pushed arguments. A number result comes
  // back as an int, a boolean as 1 or 0, anything else (or an error) as 0.
  virtual int ExecuteFunction(int numArgs) = 0;
  // Pushes the handler's function below the numArgs arguments already pushed,
  // executes it and empties the script stack. 0 when the handler is not valid.
  virtual int ExecuteFunctionByHandler(int handler, int numArgs) = 0;
  // Empties the script stack.
  virtual void Clean() = 0;
  // Forgets a handler id; its owner calls this when it replaces or drops it.
  virtual void RemoveHandler(int handler) = 0;
};
