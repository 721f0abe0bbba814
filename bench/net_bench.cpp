// Message codec cost: a typical move-and-chat message encoded and decoded by
// scripts through UserMsgAdapter, against hand-written big-endian packing of
// the same fields in the same run (counter "ratio" = codec time / hand-written
// time per round trip).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <string>

#include "net/UserMsgAdapter.h"

namespace {

// The fields: entity id, x, y, direction, speed, a short chat line, a stamp.
struct Move {
  uint32_t id;
  int16_t x, y;
  uint8_t dir;
  uint16_t speed;
  char text[32];
  // Counts the bytes of text in use, without a terminator. It must not exceed 32, since encoding
  // and decoding copy this many bytes.
  uint32_t textLength;
  uint32_t stamp;
};

// HandEncode and HandDecode share this buffer, and both start at its first byte. A message takes
// 17 bytes plus the text, so 36 for the 19-character line used here.
unsigned char g_wire[256];

// Writes the low bytes of v, highest first, and moves the caller's pointer past them: 4711 in two
// bytes is 0x12, 0x67.
inline void Put(unsigned char*& p, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
// The inverse of Put: each byte read shifts the earlier ones up by eight bits, and the caller's
// pointer advances.
inline uint32_t Get(const unsigned char*& p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | *p++;
  return v;
}

size_t HandEncode(const Move& m) {
  unsigned char* p = g_wire;
  Put(p, m.id, 4);
  Put(p, uint16_t(m.x), 2);
  Put(p, uint16_t(m.y), 2);
  Put(p, m.dir, 1);
  Put(p, m.speed, 2);
  Put(p, m.textLength, 2);
  std::memcpy(p, m.text, m.textLength);
  p += m.textLength;
  Put(p, m.stamp, 4);
  return size_t(p - g_wire);
}

// Reads what the last HandEncode left in g_wire, so the field order and widths must stay the same
// in both functions.
Move HandDecode() {
  Move m;
  const unsigned char* p = g_wire;
  m.id = Get(p, 4);
  // The cast restores the sign: -120 travels as 0xFF88, which Get returns as 65416.
  m.x = int16_t(Get(p, 2));
  m.y = int16_t(Get(p, 2));
  m.dir = uint8_t(Get(p, 1));
  m.speed = uint16_t(Get(p, 2));
  m.textLength = Get(p, 2);
  std::memcpy(m.text, p, m.textLength);
  p += m.textLength;
  m.stamp = Get(p, 4);
  return m;
}

// Nanoseconds per encode-and-decode of the hand-written form.
double HandBaselineNs() {
  Move m = {4711, -120, 340, 3, 250, "see you at the well", 19, 123456};
  constexpr int kRounds = 2000000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    // A stamp that changes every round keeps the message from being a constant that could be
    // encoded just once.
    m.stamp = uint32_t(i);
    benchmark::DoNotOptimize(HandEncode(m));
    Move back = HandDecode();
    benchmark::DoNotOptimize(back);
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

// The first line captures the codec functions as locals when the chunk runs, so the module must be
// registered before that. The format has seven letters, one for each value written and read back.
const char* const kScript = R"(
  local W, R, B = UserMsgAdapter.WriteFMT, UserMsgAdapter.ReadFMT, UserMsgAdapter.WriteBegin
  function RoundTrip(n)
    local sum = 0
    for i = 1, n do
      B(0x0203)
      W("IhhCHsI", 4711, -120, 340, 3, 250, "see you at the well", i)
      BeginRead()
      local id, x, y, dir, speed, text, stamp = R("IhhCHsI")
      sum = sum + stamp
    end
    return sum
  end
)";

// Makes the message just written the one to read, by passing the send buffer, type and index on as
// received data. It leaves the Lua stack untouched, so C++ code can call it directly as well.
int BeginRead(lua_State*) {
  UserMsgAdapter::SetRecvMsg(UserMsgAdapter::GetSendBuffer(), UserMsgAdapter::GetSendType(),
                             UserMsgAdapter::GetSendIndex());
  return 0;
}

void BM_HandWrittenRoundTrip(benchmark::State& state) {
  Move m = {4711, -120, 340, 3, 250, "see you at the well", 19, 0};
  for (auto _ : state) {
    ++m.stamp;
    benchmark::DoNotOptimize(HandEncode(m));
    Move back = HandDecode();
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_HandWrittenRoundTrip);

void BM_UserMsgAdapterRoundTripFromLua(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  UserMsgAdapter::RegisterModule(L);
  lua_register(L, "BeginRead", BeginRead);
  if (luaL_dostring(L, kScript) != 0) {
    // The message belongs to the Lua state, so it has to be reported before lua_close.
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  // Measured before the clock below starts, so the baseline's two million rounds stay out of the
  // codec time.
  const double baseline = HandBaselineNs();
  constexpr int kBatch = 1000;  // round trips per script call
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    lua_getglobal(L, "RoundTrip");
    lua_pushinteger(L, kBatch);
    lua_call(L, 1, 1);
    // Drops the returned sum, so the stack does not grow from one iteration to the next.
    lua_pop(L, 1);
  }
  // One iteration is 1000 round trips, so an iteration of 500 microseconds gives 500 ns per trip.
  const double perTrip = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                         (double(state.iterations()) * kBatch);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["codec_ns"] = perTrip;
  state.counters["handwritten_ns"] = baseline;
  state.counters["ratio"] = perTrip / baseline;
  lua_close(L);
}
BENCHMARK(BM_UserMsgAdapterRoundTripFromLua)->Unit(benchmark::kMicrosecond);

// The codec alone: the values pushed and the functions called from C++, so
// that the script interpreter's share is left out.
void BM_UserMsgAdapterRoundTripNative(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  const double baseline = HandBaselineNs();
  uint32_t stamp = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Clears the results of the previous iteration, so that the arguments start at index 1, as
    // they do when Lua calls a C function.
    lua_settop(L, 0);
    lua_pushinteger(L, 0x0203);
    UserMsgAdapter::WriteBegin(L);
    lua_settop(L, 0);
    lua_pushliteral(L, "IhhCHsI");
    lua_pushinteger(L, 4711);
    lua_pushinteger(L, -120);
    lua_pushinteger(L, 340);
    lua_pushinteger(L, 3);
    lua_pushinteger(L, 250);
    lua_pushliteral(L, "see you at the well");
    lua_pushinteger(L, ++stamp);
    UserMsgAdapter::WriteFMT(L);
    lua_settop(L, 0);
    BeginRead(L);
    lua_pushliteral(L, "IhhCHsI");
    // The return value is the count of results; the values themselves stay on the stack until the
    // next iteration clears it.
    benchmark::DoNotOptimize(UserMsgAdapter::ReadFMT(L));
  }
  const double perTrip = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                         double(state.iterations());
  state.counters["codec_ns"] = perTrip;
  state.counters["handwritten_ns"] = baseline;
  state.counters["ratio"] = perTrip / baseline;
  lua_close(L);
}
BENCHMARK(BM_UserMsgAdapterRoundTripNative);

}  // namespace

BENCHMARK_MAIN();
