#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "BindingsTestSupport.h"
#include "LogCapture.h"
#include "net/NetManager.h"
#include "net/UserMsgAdapter.h"
#include "script/ScriptHost.h"
#include "voice/AmrCodec.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define GAMECORE_HAS_LSAN 1
#endif

namespace {

using namespace bindingstest;
using ScriptBindingsTest = BindingsFixture;

const char* const kSessionHelpers = R"(
  events = {}
  function note(text) events[#events + 1] = text end
  net = NetManager:sharedNetManager()
  function send(msgType, format, ...)
    assert(UserMsgAdapter.WriteBegin(msgType))
    assert(UserMsgAdapter.WriteFMT(format, ...))
    assert(UserMsgAdapter.Send(0))
  end
  function Frame() net:Update() end
  function OnNetDisconnect(one) note("disconnected " .. one) end
)";

// Catches connection events that bypass the script host (no error handler, so
// a script error is lost or breaks the session), argument lists that differ
// from (ok, 1, 1) and (type, 1), and codec glue that is not reachable from Lua.
TEST_F(ScriptBindingsTest, LoginAndChatWithTheDemoServer) {
  TempFolder folder;
  DemoServer server(folder);
  const int port = server.WaitForPort();
  ASSERT_NE(port, 0) << "the demo server did not start";
  SetGlobal("port", std::to_string(port));
  Run(kSessionHelpers);
  Run(R"(
    traced = {}
    function __G__TRACKBACK__(message) traced[#traced + 1] = tostring(message) end
    function OnNetAsyncConnected(ok, a, b)
      note("connected " .. tostring(ok) .. " " .. a .. " " .. b)
      send(1, "sI", "Ayla", 3)
    end
    function OnNetRecv(msgType, one)
      if msgType == 2 then
        local result, id, text = UserMsgAdapter.ReadFMT("CIs")
        playerId = id
        note("login " .. result .. " " .. tostring(id > 0) .. " " .. text .. " " .. one)
        send(3, "Cs", 1, "hello village")
      elseif msgType == 4 then
        local channel, from, name, text = UserMsgAdapter.ReadFMT("CIss")
        note("chat " .. channel .. " " .. tostring(from == playerId) .. " " .. name .. ": " .. text)
        send(7, "I", 4242)
        error("the chat window is gone")
      elseif msgType == 8 then
        note("pong " .. UserMsgAdapter.ReadFMT("I"))
        done = "yes"
      end
    end
    connectResult = net:ConnectAsyn("127.0.0.1", tonumber(port), 3000)
  )");
  EXPECT_EQ(Global("connectResult"), "1");
  ASSERT_TRUE(PumpFrames());
  Run("session = table.concat(events, '\\n'); tracedText = table.concat(traced, '\\n')");
  EXPECT_EQ(Global("session"),
            "connected true 1 1\n"
            "login 0 true welcome to the demo, Ayla 1\n"
            "chat 1 true Ayla: hello village\n"
            "pong 4242");
  EXPECT_NE(Global("tracedText").find("the chat window is gone"), std::string::npos) << Global("tracedText");
  EXPECT_EQ(lua_gettop(L), 0);
}

// Catches a refused connect that is reported as started or that also
// announces a disconnect.
TEST_F(ScriptBindingsTest, RefusedConnectIsReportedOnceFalse) {
  // A port that was just bound and released has no listener.
  TempFolder folder;
  int closedPort = 0;
  {
    DemoServer server(folder);
    closedPort = server.WaitForPort();
  }
  ASSERT_NE(closedPort, 0);
  SetGlobal("port", std::to_string(closedPort));
  Run(kSessionHelpers);
  Run(R"(
    function OnNetAsyncConnected(ok, a, b)
      note("connected " .. tostring(ok) .. " " .. a .. " " .. b)
      done = "yes"
    end
    assert(net:ConnectAsyn("127.0.0.1", tonumber(port), 2000) == 1)
  )");
  ASSERT_TRUE(PumpFrames());
  for (int frame = 0; frame < 20; ++frame) m_host->ExecuteGlobalFunction("Frame");
  Run("session = table.concat(events, '\\n')");
  EXPECT_EQ(Global("session"), "connected false 1 1");
}

// Catches a lost connection that never reaches scripts, reaches them more
// than once, or without its fixed argument.
TEST_F(ScriptBindingsTest, ServerCloseIsReportedOnce) {
  TempFolder folder;
  DemoServer server(folder, "1.5");
  const int port = server.WaitForPort();
  ASSERT_NE(port, 0) << "the demo server did not start";
  SetGlobal("port", std::to_string(port));
  Run(kSessionHelpers);
  Run(R"(
    function OnNetAsyncConnected(ok) note("connected " .. tostring(ok)) send(1, "sI", "Cora", 3) end
    function OnNetRecv(msgType) note("message " .. msgType) end
    function OnNetDisconnect(one) note("disconnected " .. one) done = "yes" end
    assert(net:ConnectAsyn("127.0.0.1", tonumber(port), 3000) == 1)
  )");
  ASSERT_TRUE(PumpFrames());
  for (int frame = 0; frame < 20; ++frame) m_host->ExecuteGlobalFunction("Frame");
  Run("session = table.concat(events, '\\n')");
  EXPECT_EQ(Global("session"), "connected true\nmessage 2\ndisconnected 1");
}

// Catches a call form that is not collector-owned or not bound, a file read
// that loses bytes, encoding that is not in place or not of the whole buffer,
// and writes that report success for an empty buffer.
TEST_F(ScriptBindingsTest, VoiceRecordingEncodedAndWrittenFromScript) {
  TempFolder folder;
  const Bytes pcm = ReadFile(kVoiceSample);
  ASSERT_GT(pcm.size(), 3200u);
  SetGlobal("pcmPath", kVoiceSample);
  SetGlobal("amrPath", folder.File("voice.amr"));
  SetGlobal("copyPath", folder.File("copy.amr"));
  SetGlobal("missingPath", folder.File("missing.pcm"));
  Run(R"(
    local fs = FileService:sharedFileService()
    local empty = Data()
    emptyIsNull = tostring(empty:isNull())
    emptyWrites = tostring(empty:writeAmrToFile(amrPath .. ".empty")) .. " " ..
                  tostring(fs:writeDataToFile(empty, amrPath .. ".empty"))
    missingIsNull = tostring(fs:getDataFromFile(missingPath):isNull())

    local voice = fs:getDataFromFile(pcmPath)
    pcmSize = voice:getSize()
    voice:pcmToAmrEndode()
    amrSize = voice:getSize()
    written = tostring(voice:writeAmrToFile(amrPath)) .. " " .. tostring(fs:writeDataToFile(voice, copyPath))
  )");
  EXPECT_EQ(Global("emptyIsNull"), "true");
  EXPECT_EQ(Global("emptyWrites"), "false false");
  EXPECT_EQ(Global("missingIsNull"), "true");
  EXPECT_EQ(Global("pcmSize"), std::to_string(pcm.size()));
  EXPECT_EQ(Global("written"), "true true");
  EXPECT_NE(access((folder.File("voice.amr") + ".empty").c_str(), F_OK), 0);

  const Bytes amr = ReadFile(folder.File("voice.amr"));
  ASSERT_GE(amr.size(), 6u);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
  EXPECT_EQ(Global("amrSize"), std::to_string(amr.size()));
  EXPECT_EQ(ReadFile(folder.File("copy.amr")), amr);
  // The same bytes as the codec gives for the whole recording natively.
  Bytes native(pcm.size());
  const int nativeBytes = pcmToAmrEndode(pcm.data(), int(pcm.size()), native.data());
  native.resize(nativeBytes > 0 ? size_t(nativeBytes) : 0);
  EXPECT_EQ(amr, native);

}

// Catches a "b" field that does not carry a script Data to the server, and a
// blob read back that is cut, shifted or not a Data.
TEST_F(ScriptBindingsTest, VoiceBlobComesBackFromTheServerEcho) {
  TempFolder folder;
  DemoServer server(folder);
  const int port = server.WaitForPort();
  ASSERT_NE(port, 0) << "the demo server did not start";
  SetGlobal("port", std::to_string(port));
  SetGlobal("pcmPath", kVoiceSample);
  SetGlobal("sentPath", folder.File("sent.amr"));
  SetGlobal("echoPath", folder.File("echo.amr"));
  Run(kSessionHelpers);
  Run(R"(
    local fs = FileService:sharedFileService()
    local voice = fs:getDataFromFile(pcmPath)
    voice:pcmToAmrEndode()
    assert(fs:writeDataToFile(voice, sentPath))
    function OnNetAsyncConnected(ok) send(1, "sI", "Bram", 3) end
    function OnNetRecv(msgType)
      if msgType == 2 then
        send(9, "Cb", 2, voice)
      elseif msgType == 10 then
        local channel, from, name, blob, after = UserMsgAdapter.ReadFMT("CIsbC")
        note("voice " .. channel .. " " .. name .. " " .. tolua.type(blob) .. " " .. blob:getSize() .. " " .. after)
        assert(fs:writeDataToFile(blob, echoPath))
        done = "yes"
      elseif msgType == 99 then
        note("error " .. table.concat({UserMsgAdapter.ReadFMT("Hs")}, " "))
        done = "yes"
      end
    end
    assert(net:ConnectAsyn("127.0.0.1", tonumber(port), 3000) == 1)
  )");
  ASSERT_TRUE(PumpFrames());
  const Bytes sent = ReadFile(folder.File("sent.amr"));
  ASSERT_GT(sent.size(), 6u);
  Run("session = table.concat(events, '\\n')");
  // The blob is the last field: the "C" after it reads past the end as 0.
  EXPECT_EQ(Global("session"), "voice 2 Bram Data " + std::to_string(sent.size()) + " 0");
  EXPECT_EQ(ReadFile(folder.File("echo.amr")), sent);
}

// Catches glue that crashes or misreads on bad arguments instead of raising
// tolua's standard errors, and a stale manager reference after DeleteMe that
// reaches freed memory.
TEST_F(ScriptBindingsTest, WrongArgumentsRaiseToluaErrors) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"NetManager.Update(nil)", "invalid 'self' in function 'Update'"},
      {"NetManager.Update({})", "error in function 'Update'"},
      {"NetManager.Update(Data())", "argument #1 is 'Data'; 'NetManager' expected"},
      {"NetManager:sharedNetManager():ConnectAsyn({}, 1, 1)", "error in function 'ConnectAsyn'"},
      {"NetManager:sharedNetManager():ConnectAsyn('127.0.0.1', 'x', 1)", "argument #3 is 'string'; 'number' expected"},
      {"NetManager:sharedNetManager():Disconnect()", "error in function 'Disconnect'"},
      {"Data(1)", "error in function 'new'"},
      {"Data.isNull(5)", "argument #1 is 'number'; 'Data' expected"},
      {"Data():writeAmrToFile({})", "error in function 'writeAmrToFile'"},
      {"Data():pcmToAmrEndode(1)", "error in function 'pcmToAmrEndode'"},
      {"FileService:sharedFileService():getDataFromFile({})", "error in function 'getDataFromFile'"},
      {"FileService.getDataFromFile(Data(), '/tmp/x')", "'FileService' expected"},
      {"FileService:sharedFileService():writeDataToFile('bytes', '/tmp/x')", "argument #2 is 'string'; 'Data' expected"},
      {"local m = NetManager:sharedNetManager(); m:DeleteMe(); m:Update()", "invalid 'self' in function 'Update'"},
  };
  for (const Case& c : cases) {
    SetGlobal("call", c.call);
    Run("local ok, message = pcall(loadstring(call)); outcome = ok and 'no error' or tostring(message)");
    EXPECT_NE(Global("outcome").find(c.message), std::string::npos) << c.call << " gave: " << Global("outcome");
  }
  // tolua lets nil through for texts and objects: the native side must refuse it.
  Run(R"(
    local fs = FileService:sharedFileService()
    nilResults = table.concat({
      NetManager:sharedNetManager():ConnectAsyn(nil, 1, 1),
      tostring(Data():writeAmrToFile(nil)),
      tostring(fs:getDataFromFile(nil):isNull()),
      tostring(fs:writeDataToFile(nil, "/tmp/never-written")),
      tostring(fs:writeDataToFile(Data(), nil)),
    }, " ")
  )");
  EXPECT_EQ(Global("nilResults"), "0 false true false false");
  // After DeleteMe the next manager is a working, fresh object.
  Run("local m = NetManager:sharedNetManager(); m:Update(); m:SetFramePacket(1); m:Start(); m:Stop(); m:GetPeerName(0)");
  EXPECT_EQ(lua_gettop(L), 0);
}

// The engine's own binding of the file service, reduced to one function: the
// voice package must add to that class, not replace it.
int EngineFileServiceStandIn(lua_State* L) {
  tolua_open(L);
  tolua_usertype(L, "FileService");
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  tolua_cclass(L, "FileService", "FileService", "", nullptr);
  tolua_beginmodule(L, "FileService");
  tolua_function(L, "engineCall", [](lua_State* state) {
    lua_pushliteral(state, "engine");
    return 1;
  });
  tolua_endmodule(L);
  tolua_endmodule(L);
  return 0;
}

// Catches a voice package that shadows the engine's file-service class, which
// would lose either the engine's calls or getDataFromFile/writeDataToFile.
TEST(ScriptBindingsOrder, FileServiceCallsJoinTheEnginesClass) {
  ScriptHost::Options options;
  options.bindings = {EngineFileServiceStandIn, tolua_net_open, tolua_voice_open};
  ScriptHost* host = ScriptHost::Create(options);
  ASSERT_NE(host, nullptr);
  lua_State* L = host->GetLuaState();
  ASSERT_EQ(luaL_dostring(L, R"(
    local fs = FileService:sharedFileService()
    joined = fs:engineCall() .. " " .. tostring(fs:getDataFromFile("/nonexistent"):isNull()) .. " " ..
             type(fs.writeDataToFile)
  )"), 0) << lua_tostring(L, -1);
  lua_getglobal(L, "joined");
  EXPECT_STREQ(lua_tostring(L, -1), "engine true function");
  lua_pop(L, 1);
  ScriptHost::Purge();
}

#if defined(GAMECORE_HAS_LSAN)
// Catches Data objects handed to scripts without a collector that deletes
// them: the call form, whole-file reads and "b" fields read by ReadFMT.
TEST_F(ScriptBindingsTest, CollectedDataObjectsAreFreed) {
  Bytes body = {0x00, 0x08, 'b', 'l', 'o', 'b', 'b', 'y', 't', 'e'};
  SetGlobal("pcmPath", kVoiceSample);
  Run(R"(
    local fs = FileService:sharedFileService()
    for n = 1, 200 do
      local d = Data()
      local f = fs:getDataFromFile(pcmPath)
      assert(not f:isNull())
    end
  )");
  for (int n = 0; n < 200; ++n) {
    UserMsgAdapter::SetRecvMsg(body.data(), 4, uint32_t(body.size()));
    Run("assert(UserMsgAdapter.ReadFMT('b'):getSize() == 8)");
  }
  UserMsgAdapter::SetRecvMsg(nullptr, 0, 0);
  m_host->CollectGarbage();
  m_host->CollectGarbage();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
