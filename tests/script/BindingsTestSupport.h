// Helpers of the script binding tests: scratch folders, whole-file reads and
// the real demo game server started on a free loopback port.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "net/NetManager.h"
#include "script/ScriptHost.h"

extern char** environ;

int tolua_net_open(lua_State* L);
int tolua_voice_open(lua_State* L);

namespace bindingstest {

using Bytes = std::vector<unsigned char>;

inline const std::string kVoiceSample = std::string(GAMECORE_SOURCE_DIR) + "/demo/assets/media/voice_sample.pcm";

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/script-bindings-XXXXXX";
    m_path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempFolder() {
    if (m_path.empty()) return;
    const std::string command = "rm -rf '" + m_path + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The real demo game server on a free loopback port, stopped by its pid.
class DemoServer {
 public:
  explicit DemoServer(const TempFolder& folder, const char* lifetimeSeconds = "60") : m_portFile(folder.File("port")) {
    const std::string script = std::string(GAMECORE_SOURCE_DIR) + "/tools/demo-server/demo_server.py";
    std::vector<std::string> args = {"python3", script, "--port", "0", "--port-file", m_portFile, "--lifetime", lifetimeSeconds};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~DemoServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  const std::string& PortFile() const { return m_portFile; }
  // The bound port once it listens; 0 when it did not start within 10 s.
  int WaitForPort() const {
    for (int attempt = 0; attempt < 1000 && m_pid > 0; ++attempt) {
      int port = 0;
      std::ifstream in(m_portFile);
      if (in >> port) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  std::string m_portFile;
  pid_t m_pid = -1;
};

// The script host with the network and voice packages, as the game opens them.
class BindingsFixture : public ::testing::Test {
 protected:
  // Lets a test add to the options (file reader) before the host is made.
  virtual void Configure(ScriptHost::Options& options) {}

  void SetUp() override {
    ScriptHost::Options options;
    options.bindings = {tolua_net_open, tolua_voice_open};
    Configure(options);
    m_host = ScriptHost::Create(options);
    ASSERT_NE(m_host, nullptr);
    L = m_host->GetLuaState();
  }
  void TearDown() override {
    NetManager::getInstance()->DeleteMe();
    ScriptHost::Purge();
  }

  void Run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
    }
  }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    lua_pop(L, 1);
    return value;
  }
  void SetGlobal(const char* name, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, name);
  }
  // Runs the script's Frame() (which calls NetManager Update) until the
  // global done is set or 10 s pass.
  bool PumpFrames() {
    for (int frame = 0; frame < 1000; ++frame) {
      m_host->ExecuteGlobalFunction("Frame");
      if (!Global("done").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ScriptHost* m_host = nullptr;
  lua_State* L = nullptr;
};

}  // namespace bindingstest
