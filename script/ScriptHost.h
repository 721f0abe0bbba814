// The process's one script state (LuaJIT) with its libraries, modules and
// bindings, and the native-to-script call mechanism every subsystem uses.
// Created once at launch by the application, closed at shutdown; GL thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/IScriptCaller.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);
class SmallBlockPool;

// Reads a whole script file; returns new[] bytes owned by the caller (or null)
// and their count in size.
using ScriptFileReader = std::function<unsigned char*(const char* path, const char* mode, unsigned long* size)>;

class ScriptHost : public IScriptCaller {
 public:
  struct Options {
    // Megabytes, as the host reports them; above 600 the pooled allocator is used.
    int totalMemoryMB = 0;
    // Binding registrations opened in this order after the "gamecore" module and
    // before the handler-id support.
    std::vector<lua_CFunction> bindings;
    // The script-file loader's source; the engine's file service when empty.
    ScriptFileReader reader;
  };

  // Above this many megabytes of device memory the state uses the pooled allocator.
  static constexpr int kPooledAllocatorMemoryMB = 600;

  // Creates the shared host on the first call; later calls return it unchanged.
  // Null only if the state cannot be created.
  static ScriptHost* Create(const Options& options);
  // The shared host, or null before Create or after Purge.
  static ScriptHost* Shared();
  // Closes the state and destroys the shared host.
  static void Purge();

  ~ScriptHost() override;

  lua_State* GetLuaState() const { return m_state; }
  bool UsesPooledAllocator() const { return m_pool != nullptr; }
  void SetFileReader(ScriptFileReader reader);
  // Reads path through the current reader (new[] bytes or null).
  unsigned char* ReadScriptFile(const char* path, unsigned long* size) const;
  const std::string& GetSearchRoot() const { return m_searchRoot; }

  // Makes folder the script-file loader's root and appends "folder/?.lua" to package.path.
  void AddSearchPath(const char* folder);
  // Compiles and runs a chunk; 0 on any error (logged), else as ExecuteFunction.
  int ExecuteString(const char* chunk);
  int ExecuteGlobalFunction(const char* name);
  // Pushes a native object under its script class (plain tolua usertype).
  void PushObject(void* object, const char* className);
  // Full collection of the script state.
  void CollectGarbage();
  // How many native-to-script calls are running right now.
  int CallDepth() const { return m_callDepth; }

  bool PushGlobalFunction(const char* name) override;
  bool PushFunctionByHandler(int handler) override;
  void PushInt(int value) override;
  void PushFloat(double value) override;
  void PushBoolean(bool value) override;
  void PushString(const char* text) override;
  void PushString(const char* bytes, std::size_t length) override;
  void PushNil() override;
  int ExecuteFunction(int numArgs) override;
  int ExecuteFunctionByHandler(int handler, int numArgs) override;
  void Clean() override;
  void RemoveHandler(int handler) override;

 private:
  ScriptHost() = default;
  bool Init(const Options& options);
  int CallChecked(int numArgs);

  lua_State* m_state = nullptr;
  std::unique_ptr<SmallBlockPool> m_pool;
  ScriptFileReader m_reader;
  std::string m_searchRoot;
  int m_callDepth = 0;
  // Registry slots of the handler table and of the error handler's name, so a
  // call looks neither up by text.
  int m_functionMappingRef = 0;
  int m_tracebackNameRef = 0;
};
