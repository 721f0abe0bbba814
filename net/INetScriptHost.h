// The calls the server connection makes into scripts, kept narrow so that the
// network code needs no script host. Implemented by the script host (or by
// LuaNetScriptHost over a bare lua_State); GL thread only.
#pragma once

#include <cstdint>

struct lua_State;

class INetScriptHost {
 public:
  virtual ~INetScriptHost() = default;
  // "OnNetAsyncConnected"(succeeded, 1, 1)
  virtual void CallOnNetAsyncConnected(bool succeeded) = 0;
  // "OnNetDisconnect"(1)
  virtual void CallOnNetDisconnect() = 0;
  // "OnNetRecv"(type, 1); the body is readable through UserMsgAdapter meanwhile.
  virtual void CallOnNetRecv(uint16_t msgType) = 0;
};

// Calls the global script functions of a lua_State with plain protected calls,
// logging "[LUA ERROR] %s" on failure. Borrows the state.
class LuaNetScriptHost : public INetScriptHost {
 public:
  explicit LuaNetScriptHost(lua_State* state) : m_state(state) {}
  void CallOnNetAsyncConnected(bool succeeded) override;
  void CallOnNetDisconnect() override;
  void CallOnNetRecv(uint16_t msgType) override;

 private:
  // Pushes the global function name; false (logged, nothing pushed) when it is not one.
  bool PushGlobal(const char* name);
  // Calls the function below the count arguments and empties what it left.
  void Execute(int count);

  lua_State* m_state;
};
