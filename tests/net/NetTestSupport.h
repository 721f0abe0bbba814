// Helpers for the connection tests: a loopback TCP peer, packet builders, a
// log recorder and a Lua state with the codec and a tolua "Data" class.
#pragma once

#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

using Bytes = std::vector<unsigned char>;

// Records every log line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  // Lines that contain text.
  int Count(const std::string& text) const;
  void Clear();

 private:
  static void Hook(const char* line, void* self);
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8);
  ~LoopbackListener();
  uint16_t Port() const { return m_port; }
  int Fd() const { return m_fd; }
  // Waits at most timeoutMs for a client; the accepted descriptor (blocking) or -1.
  int Accept(int timeoutMs = 3000);

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A connected pair over loopback: first the client end (non-blocking), then
// the accepted server end (blocking). rcvBuf/sndBuf of the client when > 0.
struct TcpPair {
  int client = -1;
  int server = -1;
  ~TcpPair();
};
bool MakeTcpPair(TcpPair* pair, int clientRcvBuf = 0, int clientSndBuf = 0);

// A port on 127.0.0.1 with nothing listening on it.
uint16_t ClosedPort();

bool SendAll(int fd, const Bytes& bytes);
// Reads exactly n bytes within timeoutMs; fewer when the time runs out.
Bytes RecvExactly(int fd, size_t n, int timeoutMs = 3000);

// Server-to-client packet: 32-bit total length, 16-bit type, flag byte, body.
Bytes ServerPacket(uint16_t type, const Bytes& body, uint8_t flags = 0);
Bytes Deflate(const Bytes& plain);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes FromString(const std::string& text);

// Calls step every few milliseconds until done() or the time is up.
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
               int timeoutMs = 3000);

// Open descriptors of this process (to see that nothing leaked).
int OpenDescriptorCount();

// A fresh LuaJIT state with the standard libraries, tolua, a "Data" class
// (constructible from a string with MakeData(s), read with DataBytes(d)) and
// the UserMsgAdapter module.
class LuaState {
 public:
  LuaState();
  ~LuaState();
  lua_State* get() const { return m_state; }
  // Runs a chunk; false with the error text in *error.
  bool Run(const std::string& chunk, std::string* error = nullptr);
  // Runs a chunk that must succeed (a gtest failure otherwise).
  void MustRun(const std::string& chunk);
  std::string GlobalString(const char* name);
  double GlobalNumber(const char* name);

 private:
  lua_State* m_state;
};

}  // namespace nettest
