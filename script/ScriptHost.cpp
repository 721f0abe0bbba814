/*
 * Owns the process's single Lua state and carries native calls into it. Create builds the state,
 * opens the libraries and bindings and puts a file loader ahead of Lua's own file searchers.
 * Native code then either pushes a function with its arguments and executes it, or pushes only
 * arguments and names a handler id; both ways end in CallChecked, which runs the call protected
 * and reduces its result to an int. All of them share one Lua stack, so a push sequence must be
 * finished before another begins. Purge closes the state, after which Create can build a new one.
 */
#include "script/ScriptHost.h"

#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <lua-cjson.h>
}

#include "engine/FileService.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "script/ScriptModules.h"
#include "script/SmallBlockPool.h"
#include "script/toluafix.h"

namespace {

ScriptHost* g_host = nullptr;

// The text belongs to the Lua value, so callers use it before they pop that value. Tables, nil and
// other values without a string form get the fixed text.
const char* ErrorText(lua_State* L, int index) {
  const char* text = lua_tostring(L, index);
  return text != nullptr ? text : "(error object is not a string)";
}

// Scripts come from the content store once the file service is in database mode.
unsigned char* ReadThroughFileService(const char* path, const char* mode, unsigned long* size) {
  *size = 0;
  // The GL thread reads with the first scratch path; the second is the resource worker's.
  return engine::FileService::sharedFileService()->getFileData1(path, mode, size, true);
}

// package.loaders[2]: module name -> "<root>/<name with dots as slashes>.lua".
int ScriptFileLoader(lua_State* L) {
  ScriptHost* host = static_cast<ScriptHost*>(lua_touserdata(L, lua_upvalueindex(1)));
  const char* name = luaL_checkstring(L, 1);
  std::string path = host->GetSearchRoot();
  path += '/';
  // With root "res", the module "ui.main" becomes "res/ui/main.lua".
  for (const char* c = name; *c != '\0'; ++c) path += (*c == '.') ? '/' : *c;
  path += ".lua";

  unsigned long size = 0;
  unsigned char* bytes = host->ReadScriptFile(path.c_str(), &size);
  if (bytes == nullptr) {
    engine::Log("can not get file data of %s", path.c_str());
    // Returning nothing lets require go on to the next loader. A file that exists but does not
    // compile raises an error instead, which ends the search.
    return 0;
  }
  // The leading "@" tells Lua that the chunk name is a file name, so messages and tracebacks show
  // the path.
  const std::string chunkName = "@" + path;
  const int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes), size, chunkName.c_str());
  // Lua has compiled the buffer by now and keeps no pointer to it. A custom reader must therefore
  // return memory made with new[].
  delete[] bytes;
  if (status != 0) {
    return luaL_error(L, "error loading module %s from file %s :\n\t%s", name, path.c_str(), ErrorText(L, -1));
  }
  return 1;
}

int LuaLog(lua_State* L) {
  // Numbers are converted; nil, tables and booleans have no string form and log an empty line. The
  // fixed "%s" keeps percent signs in script text from being read as formats.
  const char* text = lua_tostring(L, 1);
  engine::Log("%s", text != nullptr ? text : "");
  return 0;
}

// Registry key of the module names loaded before any script ran (the built-in
// libraries): a hot update keeps those, since nothing could load them again.
constexpr const char* kBuiltinModules = "gamecore.builtin_modules";

void RememberBuiltinModules(lua_State* L) {
  lua_newtable(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pop(L, 1);
    // lua_next needs the original key on top for its next step, so a copy is stored. With the copy
    // and the true value pushed, the stack is set, package, loaded, key, copy, true, which puts
    // the set at -6.
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, -6);
  }
  lua_pop(L, 2);
  lua_setfield(L, LUA_REGISTRYINDEX, kBuiltinModules);
}

// Forgets every loaded module that is not built in, then runs the given file. The modules are
// cleared even if that file fails, and a failure is logged rather than raised to the calling
// script.
int LuaHotUpdateScript(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_getfield(L, LUA_REGISTRYINDEX, kBuiltinModules);
  if (lua_istable(L, -2)) {
    const int loaded = lua_gettop(L) - 1;
    const int builtin = lua_gettop(L);
    // Collect the keys first: clearing entries while iterating would break next().
    lua_newtable(L);
    const int keys = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, loaded) != 0) {
      lua_pop(L, 1);
      bool keep = false;
      if (lua_istable(L, builtin)) {
        lua_pushvalue(L, -1);
        lua_rawget(L, builtin);
        keep = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
      }
      if (!keep) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, keys, ++count);
      }
    }
    // With its entry gone, a module is loaded afresh by the next require. Tables that scripts
    // already hold from the old copy are not replaced.
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, keys, i);
      lua_pushnil(L);
      lua_rawset(L, loaded);
    }
  }
  // Index 1 stays on the stack because path points into that string, which could be collected
  // otherwise. Whatever the chunk returns is dropped by the settop below.
  lua_settop(L, 1);
  const int base = lua_gettop(L);
  if (luaL_loadfile(L, path) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    engine::Log("[LUA ERROR] %s", ErrorText(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return 0;
}

// Only preload is filled, so cjson is not in package.loaded until a script requires it. It is then
// not among the remembered built-ins: a hot update clears it and the next require finds it here
// again.
int OpenCjsonPreload(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_cjson);
  lua_setfield(L, -2, "cjson");
  lua_pop(L, 2);
  return 0;
}

void InstallScriptFileLoader(lua_State* L, ScriptHost* host) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  const int loaders = lua_gettop(L);
  const int count = static_cast<int>(lua_objlen(L, loaders));
  // Moves from the top down so that no loader is overwritten before it is copied: with four
  // loaders, 4 goes to 5, 3 to 4 and 2 to 3. Slot 1, the preload lookup, stays first.
  for (int i = count; i >= 2; --i) {
    lua_rawgeti(L, loaders, i);
    lua_rawseti(L, loaders, i + 1);
  }
  // The loader keeps a bare pointer to the host, which is valid because the host closes the state
  // in its own destructor.
  lua_pushlightuserdata(L, host);
  lua_pushcclosure(L, ScriptFileLoader, 1);
  lua_rawseti(L, loaders, 2);
  lua_pop(L, 2);
}

// Runs one opener protected, so a failing module is logged instead of aborting.
void OpenProtected(lua_State* L, lua_CFunction opener, const char* what) {
  lua_pushcfunction(L, opener);
  if (lua_pcall(L, 0, 0, 0) != 0) {
    engine::Log("[LUA ERROR] %s: %s", what, ErrorText(L, -1));
    lua_pop(L, 1);
  }
}

// A destroyed engine object's wrapper is emptied, so a script still holding
// it gets tolua's "invalid 'self'" instead of a call into freed memory.
void InvalidateScriptWrapper(engine::Ref* object) {
  if (g_host != nullptr && g_host->GetLuaState() != nullptr)
    toluafix_invalidate_object(g_host->GetLuaState(), object, "Ref");
}

}  // namespace

ScriptHost* ScriptHost::Create(const Options& options) {
  // A second call returns the existing host and ignores its options.
  if (g_host != nullptr) return g_host;
  std::unique_ptr<ScriptHost> host(new ScriptHost());
  // On failure the unique_ptr destroys the half-built host, and g_host stays null so that Create
  // can be tried again. Shared also returns null to bindings that run during Init.
  if (!host->Init(options)) return nullptr;
  g_host = host.release();
  engine::Ref::SetDestroyListener(&InvalidateScriptWrapper);
  return g_host;
}

ScriptHost* ScriptHost::Shared() { return g_host; }

void ScriptHost::Purge() {
  // The pointer is cleared after the delete because the destructor compares it with itself to
  // decide whether to drop the destroy listener.
  delete g_host;
  g_host = nullptr;
}

ScriptHost::~ScriptHost() {
  // Objects the collector frees while the state closes need no wrapper work.
  if (g_host == this) engine::Ref::SetDestroyListener(nullptr);
  // Closing hands every block back through the allocator, so it has to happen here, while m_pool
  // still exists; members are destroyed after this body.
  if (m_state != nullptr) lua_close(m_state);
  m_state = nullptr;
}

bool ScriptHost::Init(const Options& options) {
  m_reader = options.reader;
  if (options.totalMemoryMB > kPooledAllocatorMemoryMB) {
    m_pool = std::make_unique<SmallBlockPool>();
    m_state = lua_newstate(ScriptStateAlloc, m_pool.get());
  } else {
    m_state = luaL_newstate();
  }
  if (m_state == nullptr) {
    engine::Log("ScriptHost: can not create the script state");
    return false;
  }
  lua_State* L = m_state;
  luaL_openlibs(L);
  OpenProtected(L, OpenCjsonPreload, "cjson");
  OpenProtected(L, OpenSnapshotModule, "snapshot");
  OpenProtected(L, OpenExtendedBitLibrary, "bit");
  OpenProtected(L, OpenGamecoreModule, "gamecore");
  for (lua_CFunction binding : options.bindings) OpenProtected(L, binding, "bindings");
  toluafix_open(L);
  // The mapping table exists only after toluafix_open. Keeping it under an integer reference
  // spares every handler call a lookup by text.
  lua_getfield(L, LUA_REGISTRYINDEX, "toluafix_refid_function_mapping");
  m_functionMappingRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushliteral(L, "__G__TRACKBACK__");
  m_tracebackNameRef = luaL_ref(L, LUA_REGISTRYINDEX);
  InstallScriptFileLoader(L, this);
  lua_register(L, "Log", LuaLog);
  lua_register(L, "HotUpdateScript", LuaHotUpdateScript);
  // Comes after all the openers, so that the modules they put in package.loaded count as built in.
  RememberBuiltinModules(L);
  lua_settop(L, 0);
  return true;
}

void ScriptHost::SetFileReader(ScriptFileReader reader) { m_reader = std::move(reader); }

unsigned char* ScriptHost::ReadScriptFile(const char* path, unsigned long* size) const {
  // An empty reader selects the file service, so SetFileReader with an empty function restores the
  // default.
  if (m_reader) return m_reader(path, "rb", size);
  return ReadThroughFileService(path, "rb", size);
}

// package.path grows with each call, whereas the host's own loader searches only the folder given
// last. Adding "b" to "a/?.lua" gives "a/?.lua;b/?.lua".
void ScriptHost::AddSearchPath(const char* folder) {
  lua_State* L = m_state;
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  const char* previous = lua_tostring(L, -1);
  lua_pushfstring(L, "%s;%s/?.lua", previous != nullptr ? previous : "", folder);
  lua_setfield(L, -3, "path");
  lua_pop(L, 2);
  m_searchRoot = folder;
}

// A result of 0 can mean a syntax error, a runtime error or a chunk that returned no number or
// true.
int ScriptHost::ExecuteString(const char* chunk) {
  if (luaL_loadstring(m_state, chunk) != 0) {
    engine::Log("[LUA ERROR] %s", ErrorText(m_state, -1));
    lua_pop(m_state, 1);
    return 0;
  }
  return ExecuteFunction(0);
}

int ScriptHost::ExecuteGlobalFunction(const char* name) {
  if (!PushGlobalFunction(name)) return 0;
  return ExecuteFunction(0);
}

void ScriptHost::PushObject(void* object, const char* className) {
  tolua_pushusertype(m_state, object, className);
}

void ScriptHost::CollectGarbage() { lua_gc(m_state, LUA_GCCOLLECT, 0); }

bool ScriptHost::PushGlobalFunction(const char* name) {
  // A raw read: a strict-globals metatable that raises on unknown names would
  // otherwise raise here, outside any protected call, and end the process.
  lua_pushstring(m_state, name);
  lua_rawget(m_state, LUA_GLOBALSINDEX);
  if (!lua_isfunction(m_state, -1)) {
    engine::Log("[LUA ERROR] name '%s' does not represent a Lua function", name);
    lua_pop(m_state, 1);
    return false;
  }
  return true;
}

bool ScriptHost::PushFunctionByHandler(int handler) {
  lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_functionMappingRef);
  lua_rawgeti(m_state, -1, handler);
  lua_remove(m_state, -2);
  if (!lua_isfunction(m_state, -1)) {
    engine::Log("[LUA ERROR] function refid '%d' does not reference a Lua function", handler);
    lua_pop(m_state, 1);
    return false;
  }
  return true;
}

void ScriptHost::PushInt(int value) { lua_pushinteger(m_state, value); }
void ScriptHost::PushFloat(double value) { lua_pushnumber(m_state, value); }
void ScriptHost::PushBoolean(bool value) { lua_pushboolean(m_state, value ? 1 : 0); }
void ScriptHost::PushString(const char* text) { lua_pushstring(m_state, text != nullptr ? text : ""); }
void ScriptHost::PushString(const char* bytes, std::size_t length) { lua_pushlstring(m_state, bytes, length); }
void ScriptHost::PushNil() { lua_pushnil(m_state); }

int ScriptHost::ExecuteFunction(int numArgs) {
  lua_State* L = m_state;
  const int functionIndex = -(numArgs + 1);
  // The height is tested first because a negative index below the stack's bottom is not valid to
  // inspect.
  if (lua_gettop(L) < numArgs + 1 || !lua_isfunction(L, functionIndex)) {
    engine::Log("value at stack [%d] is not function", functionIndex);
    lua_settop(L, lua_gettop(L) > numArgs + 1 ? lua_gettop(L) - (numArgs + 1) : 0);
    return 0;
  }
  // Values below the function belong to the caller and survive: with four values on the stack and
  // two arguments, base is 1.
  const int base = lua_gettop(L) - numArgs - 1;
  const int result = CallChecked(numArgs);
  lua_settop(L, base);
  return result;
}

// The function lies below numArgs arguments; leaves the result (and the error
// handler) on the stack for the caller to drop.
int ScriptHost::CallChecked(int numArgs) {
  lua_State* L = m_state;
  int handlerIndex = 0;
  // A raw read with the interned name: cheaper than a lookup by text, and a
  // strict-globals metatable cannot raise outside the protected call.
  lua_rawgeti(L, LUA_REGISTRYINDEX, m_tracebackNameRef);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isfunction(L, -1)) {
    // Moves the error handler under the function. With one argument, function, argument, handler
    // becomes handler, function, argument. lua_pcall gets the handler's absolute position, here 1
    // on an otherwise empty stack; 0 means there is none.
    lua_insert(L, -(numArgs + 2));
    handlerIndex = lua_gettop(L) - numArgs - 1;
  } else {
    lua_pop(L, 1);
  }

  ++m_callDepth;
  const int error = lua_pcall(L, numArgs, 1, handlerIndex);
  // Always reached, since lua_pcall returns script errors as a status instead of jumping past this
  // line.
  --m_callDepth;

  if (error != 0) {
    // When a traceback function is installed it has already received the message, so only a call
    // without one is logged here.
    if (handlerIndex == 0) engine::Log("[LUA ERROR] %s", ErrorText(L, -1));
    return 0;
  }
  // Tests the actual type, so the string "5" gives 0 although Lua could convert it. Fractions are
  // lost as well.
  switch (lua_type(L, -1)) {
    case LUA_TNUMBER:
      return static_cast<int>(lua_tointeger(L, -1));
    case LUA_TBOOLEAN:
      return lua_toboolean(L, -1) ? 1 : 0;
    default:
      return 0;
  }
}

int ScriptHost::ExecuteFunctionByHandler(int handler, int numArgs) {
  lua_State* L = m_state;
  int result = 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, m_functionMappingRef);
  lua_rawgeti(L, -1, handler);
  if (lua_isfunction(L, -1)) {
    // Overwrites the mapping table with the function, then moves the function under its arguments:
    // argument, table, function becomes argument, function and finally function, argument.
    lua_replace(L, -2);
    if (numArgs > 0) lua_insert(L, -(numArgs + 1));
    result = CallChecked(numArgs);
  } else {
    engine::Log("[LUA ERROR] function refid '%d' does not reference a Lua function", handler);
  }
  // Unlike ExecuteFunction, this drops everything on the stack, also when the id was unknown, so
  // the pushed arguments never linger. Callers must not keep values of their own below them.
  lua_settop(L, 0);
  return result;
}

void ScriptHost::Clean() { lua_settop(m_state, 0); }

void ScriptHost::RemoveHandler(int handler) { toluafix_remove_function_by_refid(m_state, handler); }
