/*
 * Each event pushes a global Lua function, then its arguments, and runs it through Execute,
 * leaving the stack at its former height whether the call works or not.
 */
#include <lua.hpp>

#include "engine/Log.h"
#include "net/INetScriptHost.h"

bool LuaNetScriptHost::PushGlobal(const char* name) {
  lua_getglobal(m_state, name);
  if (lua_isfunction(m_state, -1)) return true;
  engine::Log("[LUA ERROR] name '%s' does not represent a Lua function", name);
  // Removes the non-function value, so callers can return without cleaning up.
  lua_pop(m_state, 1);
  return false;
}

void LuaNetScriptHost::Execute(int count) {
  // The height below the function: with 5 values beforehand and 3 arguments, the top is 9 and base
  // is 5. Cutting back to it drops the result or the error object alike.
  const int base = lua_gettop(m_state) - count - 1;
  if (lua_pcall(m_state, count, 1, 0) != 0) {
    // Null for an error object that is neither string nor number, such as a table.
    const char* message = lua_tostring(m_state, -1);
    engine::Log("[LUA ERROR] %s", message ? message : "(error object is not a string)");
  }
  lua_settop(m_state, base);
}

void LuaNetScriptHost::CallOnNetAsyncConnected(bool succeeded) {
  if (!PushGlobal("OnNetAsyncConnected")) return;
  lua_pushboolean(m_state, succeeded);
  lua_pushinteger(m_state, 1);
  lua_pushinteger(m_state, 1);
  Execute(3);
}

void LuaNetScriptHost::CallOnNetDisconnect() {
  if (!PushGlobal("OnNetDisconnect")) return;
  lua_pushinteger(m_state, 1);
  Execute(1);
}

void LuaNetScriptHost::CallOnNetRecv(uint16_t msgType) {
  if (!PushGlobal("OnNetRecv")) return;
  lua_pushinteger(m_state, msgType);
  lua_pushinteger(m_state, 1);
  Execute(2);
}
