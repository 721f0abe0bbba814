// Handler ids: script functions and tables handed to native code are kept in two
// registry tables under positive integer ids, and native code keeps only the id.
// Plain C entry points because the generated binding glue calls them.
// GL thread only, like the script state.
#pragma once

extern "C" {
#include <lua.h>
}
#include <tolua++.h>

// The C++ type of a script function parameter in the .pkg files; its value is
// the handler id the glue stored the function under (0 when none was given).
typedef int LUA_FUNCTION;
typedef int LUA_TABLE;

// Creates the registry tables; safe to call again.
TOLUA_API void toluafix_open(lua_State* L);

// The glue's type checks: accept a function (or table) at lo; def allows "none".
TOLUA_API int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
TOLUA_API int toluafix_istable(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// Stores the function (table) at lo under a new id and returns it; 0 (nothing
// stored) when the value is not a function (table). Ids are never reused.
TOLUA_API int toluafix_ref_function(lua_State* L, int lo, int def);
TOLUA_API int toluafix_ref_table(lua_State* L, int lo, int def);

// Pushes what the id holds: the function or table, or nil when there is none.
TOLUA_API void toluafix_get_function_by_refid(lua_State* L, int refid);
TOLUA_API void toluafix_get_table_by_refid(lua_State* L, int refid);

// Drops the id's entry; an unknown id does nothing.
TOLUA_API void toluafix_remove_function_by_refid(lua_State* L, int refid);
TOLUA_API void toluafix_remove_table_by_refid(lua_State* L, int refid);

// A native object pushed to scripts is going away: its script wrapper (if any)
// is emptied, so a later call through it raises "invalid 'self'" instead of
// reaching freed memory, and the address may be pushed afresh. className is
// any class of the object's hierarchy (its wrappers share one table; "Ref" for
// every engine object). Returns 1 when a wrapper was found.
TOLUA_API int toluafix_invalidate_object(lua_State* L, void* object, const char* className);
