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

// Makes the calls through the script host's one call mechanism (push the
// global, push the arguments, execute with their count, clean). Caller is the
// host's call interface (any type with PushGlobalFunction, PushBoolean,
// PushInt, ExecuteFunction and Clean); a template so that this folder does not
// depend on the script host. Borrows the caller.
template <class Caller>
class ScriptCallerNetHost : public INetScriptHost {
 public:
  explicit ScriptCallerNetHost(Caller* caller) : m_caller(caller) {}

  void CallOnNetAsyncConnected(bool succeeded) override {
    if (!m_caller->PushGlobalFunction("OnNetAsyncConnected")) return;
    m_caller->PushBoolean(succeeded);
    m_caller->PushInt(1);
    m_caller->PushInt(1);
    m_caller->ExecuteFunction(3);
    m_caller->Clean();
  }
  void CallOnNetDisconnect() override {
    if (!m_caller->PushGlobalFunction("OnNetDisconnect")) return;
    m_caller->PushInt(1);
    m_caller->ExecuteFunction(1);
    m_caller->Clean();
  }
  void CallOnNetRecv(uint16_t msgType) override {
    if (!m_caller->PushGlobalFunction("OnNetRecv")) return;
    m_caller->PushInt(msgType);
    m_caller->PushInt(1);
    m_caller->ExecuteFunction(2);
    m_caller->Clean();
  }

 private:
  Caller* m_caller;
};
