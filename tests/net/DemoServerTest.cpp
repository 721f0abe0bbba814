/*
 * Runs the Python demo server as a child process and lets a Lua script hold one whole conversation
 * with it through NetManager. The server writes its port to a file, which the test polls before it
 * connects. From then on each Update can lead to a Lua callback, which notes the answer and sends
 * the next request, until the script sets the global `done`. The notes are then compared with a
 * fixed transcript.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "NetTestSupport.h"
#include "net/INetScriptHost.h"
#include "net/NetManager.h"

// POSIX leaves this declaration to the program. Handing it to the child gives the server the same
// environment as the test.
extern char** environ;

using namespace nettest;

namespace {

// The demo server, started for one test and stopped by its pid.
class DemoServer {
 public:
  DemoServer() {
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // X characters.
    char folder[] = "/tmp/demo-server-test-XXXXXX";
    m_folder = mkdtemp(folder) ? folder : "";
    m_portFile = m_folder + "/port";
    const std::string script = std::string(GAMECORE_SOURCE_DIR) + "/tools/demo-server/demo_server.py";
    std::vector<std::string> args = {"python3", script, "--port", "0", "--port-file", m_portFile, "--lifetime", "60"};
    // The pointers refer to the strings in `args`, so `args` must stay unchanged until the spawn,
    // and the list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn leaves -1, which the destructor tests for: kill with pid -1 would signal
    // every process the user may signal.
    if (posix_spawnp(&m_pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~DemoServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    // The file has to go first, since rmdir removes only empty folders.
    unlink(m_portFile.c_str());
    rmdir(m_folder.c_str());
  }
  // The port it bound, once it listens; 0 when it did not start.
  uint16_t WaitForPort() {
    int port = 0;
    // Opens the file anew on each try, as it may not exist yet. While nothing can be read, the
    // extraction fails and `port` stays 0.
    PumpUntil([] {},
              [&] {
                std::ifstream in(m_portFile);
                return bool(in >> port);
              },
              10000);
    return uint16_t(port);
  }

 private:
  pid_t m_pid = -1;
  std::string m_folder;
  std::string m_portFile;
};

// A demo session: log in, chat, ask for the world, ping; each answer drives
// the next request.
const char* const kSession = R"(
  log = {}
  local function note(text) log[#log + 1] = text end
  local function send(msgType, format, ...)
    UserMsgAdapter.WriteBegin(msgType)
    assert(UserMsgAdapter.WriteFMT(format, ...))
    assert(UserMsgAdapter.Send(0))
  end
  function OnNetAsyncConnected(ok)
    note("connected " .. tostring(ok))
    send(3, "Cs", 1, "too early")
  end
  function OnNetDisconnect() note("disconnected") end
  function OnNetRecv(msgType)
    if msgType == 99 then
      local about, text = UserMsgAdapter.ReadFMT("Hs")
      note("error " .. about .. " " .. text)
      send(1, "sI", "Ayla", 3)
    elseif msgType == 2 then
      local result, id, text = UserMsgAdapter.ReadFMT("CIs")
      playerId = id
      note("login " .. result .. " " .. text)
      send(3, "Cs", 2, "hello village")
    elseif msgType == 4 then
      local channel, from, name, text = UserMsgAdapter.ReadFMT("CIss")
      note("chat " .. channel .. " " .. tostring(from == playerId) .. " " .. name .. ": " .. text)
      send(5, "")
    elseif msgType == 6 then
      local map, count = UserMsgAdapter.ReadFMT("IH")
      local names = {}
      for n = 1, count do
        local id, x, y, kind, name = UserMsgAdapter.ReadFMT("IhhCs")
        if n == 1 or n == count then names[#names + 1] = id .. "@" .. x .. "," .. y .. " " .. kind .. " " .. name end
      end
      note("world " .. map .. " " .. count .. " " .. table.concat(names, " | "))
      send(7, "I", 4242)
    elseif msgType == 8 then
      local stamp, serverTime = UserMsgAdapter.ReadFMT("II")
      note("pong " .. stamp .. " " .. tostring(math.abs(serverTime - os.time()) < 60))
      done = "yes"
    end
  end
)";

}  // namespace

// Catches any disagreement between the client's framing or codec and the demo
// server: each of its message types, including the compressed snapshot.
TEST(DemoServer, FullSessionWithTheRealServer) {
  DemoServer server;
  const uint16_t port = server.WaitForPort();
  ASSERT_NE(port, 0) << "the demo server did not start";

  LuaState lua;
  lua.MustRun(kSession);
  LuaNetScriptHost host(lua.get());
  NetManager::SetScriptHost(&host);
  NetManager* manager = NetManager::getInstance();
  ASSERT_EQ(manager->ConnectAsyn("127.0.0.1", port, 2000), 1);
  const bool done = PumpUntil([&] { manager->Update(); }, [&] { return lua.GlobalString("done") == "yes"; },
                              10000);
  lua.MustRun("session = table.concat(log, '\\n')");
  const std::string session = lua.GlobalString("session");
  // Cleanup comes before the assertions: a failed ASSERT returns at once and would leave
  // NetManager pointing at a host that is gone.
  manager->DeleteMe();
  NetManager::SetScriptHost(nullptr);
  ASSERT_TRUE(done) << session;
  // The chat sent before login earns the error, whose handler logs in. Of the 24 world entries the
  // script notes the first and last, ids 1000 and 1023.
  EXPECT_EQ(session,
            "connected true\n"
            "error 3 log in first\n"
            "login 0 welcome to the demo, Ayla\n"
            "chat 2 true Ayla: hello village\n"
            "world 7 24 1000@-160,-96 0 villager 00 of the demo village | 1023@160,48 3 chicken 23 of the demo village\n"
            "pong 4242 true");
}
