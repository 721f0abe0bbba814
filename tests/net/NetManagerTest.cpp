/*
 * Checks the path from socket to script: what NetManager delivers to the Lua callbacks, and which
 * bytes a script's Send puts on the wire. The fixture's script appends a line to `events` for each
 * callback it completes, and tests pump Update until that list equals the expected text. The later
 * tests take single parts alone: inflating, the two script hosts, and a release from within a
 * callback. The manager and its script host are shared by the whole process, so each test that
 * sets them releases the manager and clears the host at its end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "NetTestSupport.h"
#include "net/ILuaNetCallback.h"
#include "net/INetScriptHost.h"
#include "net/NetManager.h"

using namespace nettest;

namespace {

// A received message is noted as type, second argument and string length, so type 21 with 298
// characters gives "recv:21:1:298". Type 13 raises its error before anything is noted and so
// leaves no entry.
const char* const kScript = R"(
  events = {}
  function OnNetAsyncConnected(ok, a, b) events[#events + 1] = "connect:" .. tostring(ok) .. ":" .. a .. ":" .. b end
  function OnNetDisconnect(a) events[#events + 1] = "disconnect:" .. a end
  function OnNetRecv(t, a)
    if t == 13 then error("boom in handler") end
    local s = UserMsgAdapter.ReadFMT("s")
    events[#events + 1] = "recv:" .. t .. ":" .. a .. ":" .. #s
    last = s
  end
  function Events() return table.concat(events, ",") end
)";

class NetManagerTest : public ::testing::Test {
 protected:
  NetManagerTest() : host(lua.get()) {
    lua.MustRun(kScript);
    NetManager::SetScriptHost(&host);
    manager = NetManager::sharedNetManager();
  }
  // This body runs before the members are destroyed, so the manager is released while the host and
  // Lua state it calls into still exist.
  ~NetManagerTest() override {
    manager->DeleteMe();
    NetManager::SetScriptHost(nullptr);
  }
  // Goes through the global `result` because the test reads Lua values by global name.
  std::string Events() {
    lua.MustRun("result = Events()");
    return lua.GlobalString("result");
  }
  // Compares the whole list, so an unexpected or misplaced event keeps it from matching and the
  // wait fails.
  bool PumpUntilEvents(const std::string& expected) {
    return PumpUntil([this] { manager->Update(); }, [&] { return Events() == expected; });
  }
  // Gives a late or repeated event about 40 ms (20 rounds of 2000 microseconds) to show up.
  // Without it, a check right after the first match would miss a duplicate.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      manager->Update();
      usleep(2000);
    }
  }

  // Declared before `host`, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  LuaState lua;
  LuaNetScriptHost host;
  LogCapture log;
  NetManager* manager = nullptr;
};

// Builds a string as the codec reads it: a big-endian 16-bit length, then the characters. A length
// of 298 is 0x012A, giving 01 2A and 300 bytes in all; lengths above 0xFFFF do not fit.
Bytes StringBody(size_t length, char fill) {
  Bytes body = {uint8_t(length >> 8), uint8_t(length)};
  body.insert(body.end(), length, static_cast<unsigned char>(fill));
  return body;
}

}  // namespace

// Catches a failed connect that reaches scripts as success or with a disconnect.
TEST_F(NetManagerTest, FailedConnectReachesScriptsOnce) {
  ASSERT_EQ(manager->ConnectAsyn("127.0.0.1", ClosedPort(), 1000), 1);
  ASSERT_TRUE(PumpUntilEvents("connect:false:1:1"));
  Settle();
  EXPECT_EQ(Events(), "connect:false:1:1");
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

// Catches compressed bodies not inflated, oversized or broken ones delivered,
// a script error that breaks the connection, and Lua's Send not reaching the peer.
TEST_F(NetManagerTest, ScriptsReceiveInflatedBodiesAndSend) {
  LoopbackListener listener;
  ASSERT_EQ(manager->ConnectAsyn("127.0.0.1", listener.Port(), 2000), 1);
  ASSERT_TRUE(PumpUntilEvents("connect:true:1:1"));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  const Bytes message = StringBody(298, 'w');  // 300 bytes
  // Exceeds the buffer whatever its size, since the padding alone fills it. The string in front is
  // complete, so a body cut short would still parse and show up as "recv:22".
  const Bytes oversized = Deflate(Concat({StringBody(0xFFFF, 'o'), Bytes(kInflateBufferBytes, 0)}));
  Bytes truncated = Deflate(message);
  truncated.resize(truncated.size() / 2);
  // Types 22, 23 and 24 are the three dropped bodies and 13 is the one script error. Type 25 comes
  // last to prove that the connection outlives them all.
  ASSERT_TRUE(SendAll(peer, Concat({ServerPacket(21, Deflate(message), 1), ServerPacket(22, oversized, 1),
                                    ServerPacket(23, truncated, 1), ServerPacket(24, FromString("garbage!"), 1),
                                    ServerPacket(13, {}), ServerPacket(25, StringBody(2, 'k'))})));
  ASSERT_TRUE(PumpUntilEvents("connect:true:1:1,recv:21:1:298,recv:25:1:2"));
  lua.MustRun("assert(last == 'kk')");
  EXPECT_EQ(log.Count("[LUA ERROR]"), 1);
  EXPECT_EQ(log.Count("boom in handler"), 1);
  EXPECT_EQ(log.Count("ILuaNetCallback: dropped message"), 3);
  EXPECT_EQ(lua_gettop(lua.get()), 0);

  // The do-nothing script functions leave the connection alone.
  manager->SetFramePacket(1);
  manager->Start();
  manager->Stop();
  manager->GetPeerName(0);
  lua.MustRun(R"(
    UserMsgAdapter.WriteBegin(0x33)
    UserMsgAdapter.WriteFMT("sC", "hi", 9)
    assert(UserMsgAdapter.Send(1) == true)
    assert(UserMsgAdapter.Send(1) == true)  -- the body stays until the next WriteBegin
  )");
  Bytes got;
  // The first two bytes count the whole packet, themselves included: 2 length + 2 type + 2 string
  // length + 2 characters + 1 byte = 9.
  const Bytes once = {0x00, 0x09, 0x00, 0x33, 0x00, 0x02, 'h', 'i', 9};
  ASSERT_TRUE(PumpUntil([&] { manager->Update(); },
                        [&] {
                          // Asks only for what is still missing, 18 bytes at first, so `got`
                          // cannot grow past the two packets.
                          Bytes part = RecvExactly(peer, 2 * once.size() - got.size(), 5);
                          got.insert(got.end(), part.begin(), part.end());
                          return got.size() == 2 * once.size();
                        }));
  EXPECT_EQ(got, Concat({once, once}));

  close(peer);
  ASSERT_TRUE(PumpUntilEvents("connect:true:1:1,recv:21:1:298,recv:25:1:2,disconnect:1"));
  Settle();
  EXPECT_EQ(Events(), "connect:true:1:1,recv:21:1:298,recv:25:1:2,disconnect:1");
}

// Catches a body cut at the buffer's end being delivered, or one that fits
// exactly being refused.
TEST(ILuaNetCallback, InflateFitsTheBufferOrFails) {
  // Fills the buffer to its last byte, the largest body that must still succeed; `over` below is
  // one byte longer.
  const Bytes exact(kInflateBufferBytes, 'e');
  Bytes out(kInflateBufferBytes);
  const Bytes packed = Deflate(exact);
  EXPECT_EQ(ILuaNetCallback::Inflate(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size())),
            long(exact.size()));
  EXPECT_EQ(out, exact);
  const Bytes over = Deflate(Bytes(kInflateBufferBytes + 1, 'e'));
  EXPECT_EQ(ILuaNetCallback::Inflate(over.data(), uint32_t(over.size()), out.data(), uint32_t(out.size())), -1);
  // A valid stream with nothing in it yields 0, distinct from the -1 for no input at all.
  const Bytes empty = Deflate({});
  EXPECT_EQ(ILuaNetCallback::Inflate(empty.data(), uint32_t(empty.size()), out.data(), uint32_t(out.size())), 0);
  EXPECT_EQ(ILuaNetCallback::Inflate(nullptr, 0, out.data(), uint32_t(out.size())), -1);
}

// Catches a missing script function that crashes or leaves the stack dirty.
TEST(LuaNetScriptHost, MissingFunctionLogsAndLeavesTheStackEmpty) {
  LuaState lua;
  LogCapture log;
  LuaNetScriptHost host(lua.get());
  host.CallOnNetRecv(3);
  host.CallOnNetDisconnect();
  EXPECT_EQ(log.Count("[LUA ERROR] name 'OnNetRecv' does not represent a Lua function"), 1);
  EXPECT_EQ(log.Count("[LUA ERROR] name 'OnNetDisconnect' does not represent a Lua function"), 1);
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

// Catches the adapter to the script host's call mechanism pushing the wrong
// arguments, a wrong count, or leaving the stack uncleaned.
TEST(ScriptCallerNetHost, FollowsPushExecuteClean) {
  // Stands in for the script engine's caller and records each call as text, so order and arguments
  // can be compared in one go. Setting `known` to false plays a function the script does not
  // define.
  struct Caller {
    std::vector<std::string> calls;
    bool known = true;
    bool PushGlobalFunction(const char* name) {
      calls.push_back(std::string("fn ") + name);
      return known;
    }
    void PushBoolean(bool value) { calls.push_back(value ? "true" : "false"); }
    void PushInt(int value) { calls.push_back(std::to_string(value)); }
    int ExecuteFunction(int count) {
      calls.push_back("exec " + std::to_string(count));
      return 0;
    }
    void Clean() { calls.push_back("clean"); }
  } caller;
  ScriptCallerNetHost<Caller> host(&caller);
  host.CallOnNetAsyncConnected(false);
  // 0xBEEF has its top bit set: it must arrive as 48879, where a signed 16-bit conversion would
  // give -16657.
  host.CallOnNetRecv(0xBEEF);
  host.CallOnNetDisconnect();
  EXPECT_EQ(caller.calls, (std::vector<std::string>{"fn OnNetAsyncConnected", "false", "1", "1", "exec 3", "clean",
                                                    "fn OnNetRecv", "48879", "1", "exec 2", "clean",
                                                    "fn OnNetDisconnect", "1", "exec 1", "clean"}));
  caller.calls.clear();
  caller.known = false;
  host.CallOnNetRecv(1);
  // With no function pushed, nothing may follow: no arguments, no execute and no clean.
  EXPECT_EQ(caller.calls, (std::vector<std::string>{"fn OnNetRecv"}));
}

namespace {

// Releases the manager from inside the callback, as a script's DeleteMe would.
class ReleasingHost : public INetScriptHost {
 public:
  void CallOnNetAsyncConnected(bool) override {
    ++calls;
    NetManager::getInstance()->DeleteMe();
  }
  void CallOnNetDisconnect() override {}
  void CallOnNetRecv(uint16_t) override {}
  int calls = 0;
};

}  // namespace

// Catches DeleteMe from a script callback freeing the manager while its
// update is still running (a use after free).
TEST(NetManagerRelease, DeleteMeInsideACallback) {
  ReleasingHost host;
  NetManager::SetScriptHost(&host);
  NetManager* manager = NetManager::getInstance();
  ASSERT_EQ(manager->ConnectAsyn("127.0.0.1", ClosedPort(), 1000), 1);
  EXPECT_TRUE(PumpUntil([&] { manager->Update(); }, [&] { return host.calls > 0; }));
  // `manager` must not be used from here on, since the callback has released it. Calling
  // getInstance again has to yield a manager that can be updated and released in turn.
  EXPECT_EQ(host.calls, 1);
  NetManager* fresh = NetManager::getInstance();
  fresh->Update();
  fresh->DeleteMe();
  NetManager::SetScriptHost(nullptr);
}
