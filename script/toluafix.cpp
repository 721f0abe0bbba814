/*
 * Keeps script functions and tables alive for native code by storing them in registry tables under
 * integer ids, and empties the script wrappers of native objects that are going away. Store files
 * a value and returns its id, Fetch pushes it back, and Remove drops it. An entry holds its value
 * until Remove runs, so whoever keeps an id must also release it.
 */
#include "script/toluafix.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

constexpr const char* kFunctionMapping = "toluafix_refid_function_mapping";
constexpr const char* kTableMapping = "toluafix_refid_table_mapping";

// Process-wide, so an id never names two different functions even across states.
int g_lastFunctionId = 0;
// Counted apart from function ids, so a function and a table can share a number; an id means
// something only to the calls for its own kind.
int g_lastTableId = 0;

void EnsureMapping(lua_State* L, const char* name) {
  lua_getfield(L, LUA_REGISTRYINDEX, name);
  const bool present = lua_istable(L, -1);
  lua_pop(L, 1);
  // An existing table is kept, because replacing it would lose the handlers stored so far.
  if (present) return;
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, name);
}

int IsType(lua_State* L, int lo, const char* type, int def, tolua_Error* err, int luaType) {
  // Only an argument past the top of the stack counts as absent: with two arguments, lo 3 passes
  // when def is set, but an explicit nil there is refused.
  if (def && lua_gettop(L) < (lo < 0 ? -lo : lo)) return 1;
  if (lua_type(L, lo) == luaType) return 1;
  err->index = lo;
  err->array = 0;
  err->type = type;
  return 0;
}

int Store(lua_State* L, int lo, const char* mapping, int* lastId, int luaType) {
  if (lua_type(L, lo) != luaType) return 0;
  // The pushes below would shift what a negative index names, so it is made absolute first: with 5
  // values on the stack, -1 becomes 5.
  const int absolute = lo < 0 ? lua_gettop(L) + lo + 1 : lo;
  EnsureMapping(L, mapping);
  // Incrementing first makes 1 the first id and leaves 0 to mean that nothing was stored.
  const int id = ++*lastId;
  lua_getfield(L, LUA_REGISTRYINDEX, mapping);
  lua_pushvalue(L, absolute);
  lua_rawseti(L, -2, id);
  lua_pop(L, 1);
  return id;
}

void Fetch(lua_State* L, int refid, const char* mapping) {
  lua_getfield(L, LUA_REGISTRYINDEX, mapping);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, -1, refid);
  lua_remove(L, -2);
}

void Remove(lua_State* L, int refid, const char* mapping) {
  lua_getfield(L, LUA_REGISTRYINDEX, mapping);
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_rawseti(L, -2, refid);
  }
  lua_pop(L, 1);
}

}  // namespace

TOLUA_API void toluafix_open(lua_State* L) {
  EnsureMapping(L, kFunctionMapping);
  EnsureMapping(L, kTableMapping);
}

TOLUA_API int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
  return IsType(L, lo, type, def, err, LUA_TFUNCTION);
}

TOLUA_API int toluafix_istable(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
  return IsType(L, lo, type, def, err, LUA_TTABLE);
}

TOLUA_API int toluafix_ref_function(lua_State* L, int lo, int def) {
  return Store(L, lo, kFunctionMapping, &g_lastFunctionId, LUA_TFUNCTION);
}

TOLUA_API int toluafix_ref_table(lua_State* L, int lo, int def) {
  return Store(L, lo, kTableMapping, &g_lastTableId, LUA_TTABLE);
}

TOLUA_API void toluafix_get_function_by_refid(lua_State* L, int refid) { Fetch(L, refid, kFunctionMapping); }

TOLUA_API void toluafix_get_table_by_refid(lua_State* L, int refid) { Fetch(L, refid, kTableMapping); }

TOLUA_API void toluafix_remove_function_by_refid(lua_State* L, int refid) { Remove(L, refid, kFunctionMapping); }

TOLUA_API void toluafix_remove_table_by_refid(lua_State* L, int refid) { Remove(L, refid, kTableMapping); }

TOLUA_API int toluafix_invalidate_object(lua_State* L, void* object, const char* className) {
  if (object == nullptr || className == nullptr) return 0;
  // tolua keeps one wrapper per address in a weak table that every class of a
  // hierarchy shares through its metatable.
  luaL_getmetatable(L, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  lua_pushliteral(L, "tolua_ubox");
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  lua_pushlightuserdata(L, object);
  lua_rawget(L, -2);
  if (lua_type(L, -1) != LUA_TUSERDATA) {
    lua_pop(L, 2);
    return 0;
  }
  *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
  lua_pop(L, 1);
  // Scripts may still hold the emptied wrapper. Dropping its entry keeps a later push of a new
  // object at this address from finding it.
  lua_pushlightuserdata(L, object);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return 1;
}
