// The "snapshot" preload: lists every live table, userdata, function and thread
// reachable from the registry, each with the place it is referenced from. The
// bookkeeping lives in a scratch state so that it does not show in the result.
#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/ScriptModules.h"

namespace {

constexpr int kSeen = 1;     // scratch stack slot: address -> true
constexpr int kResult = 2;   // scratch stack slot: address -> description
// Deep chains recurse once per link; past this depth the walk stops following them.
constexpr int kMaxDepth = 180;

bool IsObject(int type) {
  return type == LUA_TTABLE || type == LUA_TUSERDATA || type == LUA_TFUNCTION || type == LUA_TTHREAD;
}

// Reads the key without changing it, since the lua_next loop in Walk still needs it: lua_tostring
// runs only on real strings, and numbers go through lua_tonumber. The number 3 gives "[3]", the
// string "hp" gives "[hp]".
std::string KeyLabel(lua_State* L, int keyIndex) {
  char text[128];
  switch (lua_type(L, keyIndex)) {
    case LUA_TSTRING: {
      std::string label = "[";
      label += lua_tostring(L, keyIndex);
      label += "]";
      return label;
    }
    case LUA_TNUMBER:
      std::snprintf(text, sizeof text, "[%lg]", static_cast<double>(lua_tonumber(L, keyIndex)));
      return text;
    case LUA_TNIL:
      return "[nil]";
    default:
      std::snprintf(text, sizeof text, "[%s:%p]", lua_typename(L, lua_type(L, keyIndex)), lua_topointer(L, keyIndex));
      return text;
  }
}

std::string Describe(lua_State* L, int type) {
  if (type != LUA_TFUNCTION) return std::string(lua_typename(L, type)) + "\n";
  lua_Debug info;
  // The ">" form of lua_getinfo pops the function it describes, so it gets a copy and the walked
  // value stays on top.
  lua_pushvalue(L, -1);
  lua_getinfo(L, ">S", &info);
  if (info.what != nullptr && info.what[0] == 'C') return "cfunction\n";
  char text[LUA_IDSIZE + 64];
  std::snprintf(text, sizeof text, "%s : %s:%d\n", "function", info.short_src, info.linedefined);
  return text;
}

void Walk(lua_State* L, lua_State* scratch, const void* parent, const std::string& label, int depth);

// Walks the value on top of L, then pops it.
void WalkTop(lua_State* L, lua_State* scratch, const void* parent, const std::string& label, int depth) {
  Walk(L, scratch, parent, label, depth);
  lua_pop(L, 1);
}

// Records the object on top of L and descends into what it holds, leaving L's stack as it found
// it. An object is described only at the first reference reached; later ones are skipped, which
// also ends cycles because the mark is set before descending.
void Walk(lua_State* L, lua_State* scratch, const void* parent, const std::string& label, int depth) {
  const int type = lua_type(L, -1);
  // An object turned away here is not marked as seen, so a shorter path may still reach it later.
  // The stack check is repeated at each level because the values of the outer levels stay on L.
  if (!IsObject(type) || depth > kMaxDepth || !lua_checkstack(L, 8)) return;
  const void* self = lua_topointer(L, -1);
  lua_pushlightuserdata(scratch, const_cast<void*>(self));
  lua_rawget(scratch, kSeen);
  const bool seen = !lua_isnil(scratch, -1);
  lua_pop(scratch, 1);
  if (seen) return;
  lua_pushlightuserdata(scratch, const_cast<void*>(self));
  lua_pushboolean(scratch, 1);
  lua_rawset(scratch, kSeen);

  char from[64];
  std::snprintf(from, sizeof from, "%p ", parent);
  // A table found under the key "hp" reads "table", a line break, the parent's address, a space
  // and "[hp]".
  const std::string description = Describe(L, type) + from + label;
  lua_pushlightuserdata(scratch, const_cast<void*>(self));
  lua_pushlstring(scratch, description.data(), description.size());
  lua_rawset(scratch, kResult);

  const int next = depth + 1;
  switch (type) {
    case LUA_TTABLE: {
      const int table = lua_gettop(L);
      if (lua_getmetatable(L, table)) WalkTop(L, scratch, self, "[metatable]", next);
      lua_pushnil(L);
      while (lua_next(L, table) != 0) {
        // The label is built while the key still lies below the value. WalkTop then pops the
        // value, and the key is walked as a copy because lua_next needs the original to continue.
        const std::string valueLabel = KeyLabel(L, -2);
        WalkTop(L, scratch, self, valueLabel, next);
        lua_pushvalue(L, -1);
        WalkTop(L, scratch, self, "[key]", next);
      }
      break;
    }
    case LUA_TUSERDATA:
      if (lua_getmetatable(L, -1)) WalkTop(L, scratch, self, "[metatable]", next);
      lua_getfenv(L, -1);
      WalkTop(L, scratch, self, "[uservalue]", next);
      break;
    case LUA_TFUNCTION: {
      for (int i = 1; lua_getupvalue(L, -1, i) != nullptr; ++i) WalkTop(L, scratch, self, "[upvalue]", next);
      lua_getfenv(L, -1);
      WalkTop(L, scratch, self, "[environment]", next);
      break;
    }
    case LUA_TTHREAD: {
      lua_State* thread = lua_tothread(L, -1);
      // The running thread's own stack is skipped because it holds the walk's working values.
      if (thread != L) {
        for (int i = 1; i <= lua_gettop(thread); ++i) {
          lua_pushvalue(thread, i);
          lua_xmove(thread, L, 1);
          WalkTop(L, scratch, self, "[stack]", next);
        }
      }
      lua_getfenv(L, -1);
      WalkTop(L, scratch, self, "[environment]", next);
      break;
    }
    default:
      break;
  }
}

int Snapshot(lua_State* L) {
  lua_State* scratch = luaL_newstate();
  if (scratch == nullptr) return luaL_error(L, "snapshot: out of memory");
  // These must be the first two values on the fresh stack, as kSeen and kResult are absolute
  // slots.
  lua_newtable(scratch);
  lua_newtable(scratch);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  WalkTop(L, scratch, nullptr, "[registry]", 0);

  lua_newtable(L);
  lua_pushnil(scratch);
  // The scratch state is separate, so lua_xmove cannot carry values across; each address and text
  // is read out and pushed again on L.
  while (lua_next(scratch, kResult) != 0) {
    size_t length = 0;
    const char* text = lua_tolstring(scratch, -1, &length);
    lua_pushlightuserdata(L, lua_touserdata(scratch, -2));
    lua_pushlstring(L, text, length);
    lua_rawset(L, -3);
    lua_pop(scratch, 1);
  }
  lua_close(scratch);
  return 1;
}

int RequireSnapshot(lua_State* L) {
  // lua_pushthread returns 1 only for the main thread. Storing that thread in the registry lets
  // Snapshot, which starts there, reach it.
  if (lua_pushthread(L) == 0) return luaL_error(L, "Must require in main thread");
  lua_setfield(L, LUA_REGISTRYINDEX, "mainthread");
  lua_pushcfunction(L, Snapshot);
  return 1;
}

}  // namespace

// Only registers a loader: require runs it on first use, so the main thread check happens then.
// The package library must already be open.
int OpenSnapshotModule(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, RequireSnapshot);
  lua_setfield(L, -2, "snapshot");
  lua_pop(L, 2);
  return 0;
}
