#include "script/NetScriptBridge.h"

extern "C" {
#include <lua.h>
}

#include "net/INetScriptHost.h"
#include "net/NetManager.h"
#include "script/ScriptHost.h"

namespace {

// NetManager keeps the host it was created with for the process, while the
// script host may be purged and created again: resolve it per event.
class SharedScriptHostNetCalls : public INetScriptHost {
 public:
  void CallOnNetAsyncConnected(bool succeeded) override {
    if (IScriptCaller* caller = ScriptHost::Shared()) Calls(caller).CallOnNetAsyncConnected(succeeded);
  }
  void CallOnNetDisconnect() override {
    if (IScriptCaller* caller = ScriptHost::Shared()) Calls(caller).CallOnNetDisconnect();
  }
  void CallOnNetRecv(uint16_t msgType) override {
    if (IScriptCaller* caller = ScriptHost::Shared()) Calls(caller).CallOnNetRecv(msgType);
  }

 private:
  using Calls = ScriptCallerNetHost<IScriptCaller>;
};

}  // namespace

void UseScriptHostForNetEvents() {
  // Never destroyed: the NetManager singleton may outlive every script host.
  static SharedScriptHostNetCalls* const calls = new SharedScriptHostNetCalls();
  NetManager::SetScriptHost(calls);
}

void NetManager_DeleteMe(NetManager* self, lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_touserdata(L, 1) != nullptr) {
    // tolua maps each native pointer to one userdata through its "tolua_ubox"
    // table: forget the entry, or a manager made later at the same address
    // would come back as this emptied value.
    if (lua_getmetatable(L, 1)) {
      lua_pushstring(L, "tolua_ubox");
      lua_rawget(L, -2);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
      }
      if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, self);
        lua_pushnil(L);
        lua_rawset(L, -3);
      }
      lua_pop(L, 2);
    }
    *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
  }
  self->DeleteMe();
}
