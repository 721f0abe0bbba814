/*
 * Supplies the network tests with real loopback TCP sockets, hand-built packets, captured log
 * lines and a Lua state that can hold Data objects. The socket helpers build on one another: a
 * listener picks a free port, and the pair builder connects to it and accepts within one thread.
 * Bytes made by the packet builders go out through the blocking send loop and come back through a
 * receive loop with a deadline. Lua owns the Data objects its scripts create and deletes them
 * through the registered collector.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tolua++.h>
#include <unistd.h>
#include <zlib.h>

#include <thread>

#include "engine/Log.h"
#include "net/UserMsgAdapter.h"
#include "voice/Data.h"

namespace nettest {

LogCapture::LogCapture() { engine::SetLogLineHook(&LogCapture::Hook, this); }
LogCapture::~LogCapture() { engine::SetLogLineHook(nullptr, nullptr); }

// Static so that it fits a plain function pointer; self is the object the constructor registered.
// The lock lets a line arrive on one thread while a test reads the list on another.
void LogCapture::Hook(const char* line, void* self) {
  auto* capture = static_cast<LogCapture*>(self);
  std::lock_guard<std::mutex> lock(capture->m_mutex);
  capture->m_lines.emplace_back(line);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

// Counts lines, not occurrences: a line holding text twice adds one, and an empty text matches
// each line.
int LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int count = 0;
  for (const std::string& line : m_lines)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into address.
  bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(m_fd, backlog);
  socklen_t length = sizeof address;
  getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { close(m_fd); }

int LoopbackListener::Accept(int timeoutMs) {
  pollfd wait = {m_fd, POLLIN, 0};
  // A timeout and a poll error both end as -1, so accept is not left to block when no client
  // comes.
  if (poll(&wait, 1, timeoutMs) <= 0) return -1;
  return accept(m_fd, nullptr, nullptr);
}

TcpPair::~TcpPair() {
  if (client >= 0) close(client);
  if (server >= 0) close(server);
}

bool MakeTcpPair(TcpPair* pair, int clientRcvBuf, int clientSndBuf) {
  LoopbackListener listener;
  pair->client = socket(AF_INET, SOCK_STREAM, 0);
  // Buffer sizes are set before connect because TCP agrees on window scaling during the handshake.
  if (clientRcvBuf > 0) setsockopt(pair->client, SOL_SOCKET, SO_RCVBUF, &clientRcvBuf, sizeof clientRcvBuf);
  if (clientSndBuf > 0) setsockopt(pair->client, SOL_SOCKET, SO_SNDBUF, &clientSndBuf, sizeof clientSndBuf);
  sockaddr_in address = Loopback(listener.Port());
  // The kernel completes the handshake from the backlog, so this blocking connect returns before
  // Accept is called. On failure the descriptor stays in pair, whose destructor closes it.
  if (connect(pair->client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  pair->server = listener.Accept();
  fcntl(pair->client, F_SETFL, fcntl(pair->client, F_GETFL) | O_NONBLOCK);
  return pair->server >= 0;
}

uint16_t ClosedPort() {
  LoopbackListener listener;
  return listener.Port();  // closed again when the listener goes
}

bool SendAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += size_t(sent);
  }
  return true;
}

Bytes RecvExactly(int fd, size_t n, int timeoutMs) {
  Bytes out(n);
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (done < n && std::chrono::steady_clock::now() < deadline) {
    pollfd wait = {fd, POLLIN, 0};
    // Waits in short slices so that the deadline is checked again even when nothing arrives.
    if (poll(&wait, 1, 20) <= 0) continue;
    const ssize_t got = recv(fd, out.data() + done, n - done, 0);
    // A close by the peer or an error ends the wait early, with the bytes read so far.
    if (got <= 0) break;
    done += size_t(got);
  }
  out.resize(done);
  return out;
}

Bytes ServerPacket(uint16_t type, const Bytes& body, uint8_t flags) {
  // The length counts its own 7-byte header: body "abc" with type 0x0102 gives total 10, sent as
  // 00 00 00 0A 01 02 00 and then the body.
  const uint32_t total = uint32_t(body.size()) + 7;
  Bytes packet = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total),
                  uint8_t(type >> 8),   uint8_t(type),        flags};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

Bytes Deflate(const Bytes& plain) {
  // Room for the worst case; compress2 then overwrites size with the real length, to which out is
  // cut.
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes FromString(const std::string& text) { return Bytes(text.begin(), text.end()); }

// done is checked only after a step, so step runs at least once before a true result.
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so compare
// two results rather than reading one as exact. Returns 0 if the directory cannot be opened.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

namespace {

int CollectData(lua_State* L) {
  delete static_cast<Data*>(tolua_tousertype(L, 1, nullptr));
  return 0;
}

int MakeData(lua_State* L) {
  size_t length = 0;
  const char* bytes = luaL_checklstring(L, 1, &length);
  Data* data = new Data(reinterpret_cast<const unsigned char*>(bytes), length);
  tolua_pushusertype(L, data, "Data");
  // Hands ownership to Lua: without this, collecting the userdata would not run CollectData and
  // the Data would leak.
  tolua_register_gc(L, lua_gettop(L));
  return 1;
}

int DataBytes(lua_State* L) {
  tolua_Error error;
  if (!tolua_isusertype(L, 1, "Data", 0, &error)) return luaL_error(L, "not a Data");
  Data* data = static_cast<Data*>(tolua_tousertype(L, 1, nullptr));
  // The explicit length keeps zero bytes inside the data.
  lua_pushlstring(L, reinterpret_cast<const char*>(data->getBytes()), data->getSize());
  return 1;
}

}  // namespace

LuaState::LuaState() : m_state(luaL_newstate()) {
  luaL_openlibs(m_state);
  tolua_open(m_state);
  // The type must be registered before tolua_cclass attaches the collector to it.
  tolua_usertype(m_state, "Data");
  tolua_module(m_state, nullptr, 0);
  tolua_beginmodule(m_state, nullptr);
  tolua_cclass(m_state, "Data", "Data", "", CollectData);
  tolua_endmodule(m_state);
  lua_register(m_state, "MakeData", MakeData);
  lua_register(m_state, "DataBytes", DataBytes);
  UserMsgAdapter::RegisterModule(m_state);
}

LuaState::~LuaState() { lua_close(m_state); }

bool LuaState::Run(const std::string& chunk, std::string* error) {
  if (luaL_dostring(m_state, chunk.c_str()) == 0) return true;
  if (error) *error = lua_tostring(m_state, -1);
  // Removes the error message so that failed chunks do not pile up on the stack.
  lua_pop(m_state, 1);
  return false;
}

void LuaState::MustRun(const std::string& chunk) {
  std::string error;
  EXPECT_TRUE(Run(chunk, &error)) << error;
}

std::string LuaState::GlobalString(const char* name) {
  lua_getglobal(m_state, name);
  size_t length = 0;
  const char* text = lua_tolstring(m_state, -1, &length);
  // Copied before the pop, since Lua may free the string once nothing refers to it. A number
  // converts to text, while nil or a table gives the marker.
  std::string out = text ? std::string(text, length) : std::string("<not a string>");
  lua_pop(m_state, 1);
  return out;
}

double LuaState::GlobalNumber(const char* name) {
  lua_getglobal(m_state, name);
  // Yields 0 for a missing or non-numeric global, so a test expecting 0 cannot tell the two apart.
  const double value = lua_tonumber(m_state, -1);
  lua_pop(m_state, 1);
  return value;
}

}  // namespace nettest
