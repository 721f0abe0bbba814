// The "bit" table with 32-bit operations on script numbers, plus "toint".
#include <cmath>
#include <cstdint>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ScriptModules.h"

namespace {

// Adding 2^52 + 2^51 moves a number's integer part into the low word of the double.
constexpr double kBitBias = 6755399441055744.0;

union NumberBits {
  lua_Number number;
  std::uint64_t bits;
};

// In the range from 2^52 to 2^53 doubles are exactly one apart, so the sum drops the fraction and
// its low 32 bits hold the number modulo 2^32. This holds for values from -2^51 up to 2^51: -1
// gives 0xFFFFFFFF and 4294967297 gives 1. In the default rounding mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
std::uint32_t LowWordOf(lua_Number value) {
  NumberBits u;
  u.number = value + kBitBias;
  return static_cast<std::uint32_t>(u.bits);
}

std::uint32_t ArgBits(lua_State* L, int index) { return LowWordOf(luaL_checknumber(L, index)); }

// Results go back as signed numbers: 0xFFFFFFFF reaches the script as -1.
int PushBits(lua_State* L, std::uint32_t value) {
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::int32_t>(value)));
  return 1;
}

int BitToBit(lua_State* L) { return PushBits(L, ArgBits(L, 1)); }
int BitNot(lua_State* L) { return PushBits(L, ~ArgBits(L, 1)); }

// Argument 1 is required; the loop folds in the rest from the last down to the second, so a single
// argument comes back merely normalised to 32 bits.
int BitAnd(lua_State* L) {
  std::uint32_t value = ArgBits(L, 1);
  for (int i = lua_gettop(L); i > 1; --i) value &= ArgBits(L, i);
  return PushBits(L, value);
}

int BitOr(lua_State* L) {
  std::uint32_t value = ArgBits(L, 1);
  for (int i = lua_gettop(L); i > 1; --i) value |= ArgBits(L, i);
  return PushBits(L, value);
}

int BitXor(lua_State* L) {
  std::uint32_t value = ArgBits(L, 1);
  for (int i = lua_gettop(L); i > 1; --i) value ^= ArgBits(L, i);
  return PushBits(L, value);
}

// Only the low five bits of the count matter: 32 shifts by 0 and -1 shifts by 31.
int BitLShift(lua_State* L) { return PushBits(L, ArgBits(L, 1) << (ArgBits(L, 2) & 31)); }
// Zeros come in from the left, so -1 shifted by 1 gives 2147483647.
int BitRShift(lua_State* L) { return PushBits(L, ArgBits(L, 1) >> (ArgBits(L, 2) & 31)); }

// Copies of the sign bit come in from the left. For -8 by 1 the complement is 7, shifted 3, and
// complemented again -4.
int BitArShift(lua_State* L) {
  const std::int32_t value = static_cast<std::int32_t>(ArgBits(L, 1));
  const std::uint32_t count = ArgBits(L, 2) & 31;
  // Shift the magnitude so a negative value never meets a signed right shift.
  const std::uint32_t shifted = value < 0 ? ~(~static_cast<std::uint32_t>(value) >> count)
                                          : static_cast<std::uint32_t>(value) >> count;
  return PushBits(L, shifted);
}

std::uint32_t RotateLeft(std::uint32_t value, std::uint32_t count) {
  // A count of 0 returns early because value >> 32 would be undefined.
  count &= 31;
  return count == 0 ? value : (value << count) | (value >> (32 - count));
}

int BitRol(lua_State* L) { return PushBits(L, RotateLeft(ArgBits(L, 1), ArgBits(L, 2))); }
// Right by n is left by 32 - n: 8 becomes 24. For 0 the result is 32, which RotateLeft masks back
// to 0.
int BitRor(lua_State* L) { return PushBits(L, RotateLeft(ArgBits(L, 1), 32 - (ArgBits(L, 2) & 31))); }

// Reverses the byte order: 0x12345678 becomes 0x78563412.
int BitSwap(lua_State* L) {
  const std::uint32_t v = ArgBits(L, 1);
  return PushBits(L, (v >> 24) | ((v >> 8) & 0xff00u) | ((v & 0xff00u) << 8) | (v << 24));
}

int BitToHex(lua_State* L) {
  std::uint32_t value = ArgBits(L, 1);
  std::int32_t digits = lua_isnoneornil(L, 2) ? 8 : static_cast<std::int32_t>(ArgBits(L, 2));
  const char* alphabet = "0123456789abcdef";
  if (digits < 0) {
    // INT32_MIN has no positive counterpart, so it takes the full width instead of being negated.
    digits = digits == INT32_MIN ? 8 : -digits;
    alphabet = "0123456789ABCDEF";
  }
  if (digits > 8) digits = 8;
  char text[8];
  // Filled from the right, so a short width keeps the lowest digits: 0x12345678 with 4 gives
  // "5678".
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = alphabet[value & 15];
    value >>= 4;
  }
  lua_pushlstring(L, text, static_cast<size_t>(digits));
  return 1;
}

// Truncates toward zero; anything that is not a number or a numeric text is 0.
int BitToInt(lua_State* L) {
  // Unlike the bit operations, this neither raises an error for a bad argument nor wraps to 32
  // bits.
  const lua_Number value = lua_isnumber(L, 1) ? lua_tonumber(L, 1) : 0;
  lua_pushnumber(L, std::trunc(value));
  return 1;
}

const luaL_Reg kBitFunctions[] = {
    {"tobit", BitToBit},     {"toint", BitToInt},   {"bnot", BitNot},    {"band", BitAnd},
    {"bor", BitOr},          {"bxor", BitXor},      {"lshift", BitLShift}, {"rshift", BitRShift},
    {"arshift", BitArShift}, {"rol", BitRol},       {"ror", BitRor},     {"bswap", BitSwap},
    {"tohex", BitToHex},     {nullptr, nullptr}};

}  // namespace

int OpenExtendedBitLibrary(lua_State* L) {
  // The self-test value: its bits only come out right with the expected doubles.
  constexpr std::uint32_t kExpected = 0x55AA3377u;
  NumberBits u;
  u.number = 1437217655.0 + kBitBias;
  if (static_cast<std::uint32_t>(u.bits) != kExpected) {
    // The expected value in the upper half means the two words of the double are stored in swapped
    // order.
    const char* why = static_cast<std::uint32_t>(u.bits >> 32) == kExpected ? "not compiled with SWAPPED_DOUBLE"
                                                                              : "compiled with incompatible luaconf.h";
    return luaL_error(L, "bit library self-test failed (%s)", why);
  }
  // luaL_register reuses the global "bit" table LuaJIT already made.
  luaL_register(L, "bit", kBitFunctions);
  // luaL_register leaves the table on the stack; popping it keeps the stack balanced for a return
  // of no results.
  lua_pop(L, 1);
  return 0;
}
