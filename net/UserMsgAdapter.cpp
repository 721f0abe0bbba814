/*
 * Lets Lua scripts build an outgoing packet body field by field and take a received one apart.
 * WriteBegin sets the type and rewinds g_sendIndex, the writers append there in big-endian order,
 * and Send passes the buffer to NetManager. On the other side SetRecvMsg points at a message and
 * ReadFMT walks it with g_recvIndex, one Lua result per format letter. All of this state is static
 * and unlocked, so there is one message in each direction at a time and the calls belong on one
 * thread.
 */
#include "net/UserMsgAdapter.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "net/NetManager.h"
#include "net/Network.h"
#include "voice/Data.h"

namespace {

unsigned char g_sendBuffer[kSendBufferBytes];
uint32_t g_sendIndex = 0;
uint16_t g_sendType = 0;
// Borrowed from the caller of SetRecvMsg; it can be read only as long as that caller keeps the
// bytes in place.
const unsigned char* g_recvMessage = nullptr;
uint32_t g_recvLength = 0;
uint32_t g_recvIndex = 0;
uint16_t g_recvType = 0;
char g_stringBuffer[kStringBufferBytes];

// Room left for the data of a string or blob after its length field.
constexpr uint32_t kMaxSendIndexForField = kSendBufferBytes - 2;

// The same name serves the type check, the metatable lookup and the push, so it must match the
// name the class is registered under in Lua.
const char* const kDataClass = "Data";

// Converting an out-of-range double to an integer is undefined in C++, so the value is clamped
// first: -1 gives 0, 3.9 gives 3 and 1e10 gives 4294967295. NaN fails the first comparison and
// gives 0.
uint32_t ToUInt32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return uint32_t(value);
}

int32_t ToInt32(double value) {
  // NaN would pass both range checks below and reach the cast, so it needs its own test.
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return int32_t(value);
}

// One number field: its format letter, size and the word the log lines use.
struct NumberField {
  char letter;
  uint32_t bytes;
  const char* word;
};

constexpr NumberField kNumberFields[] = {
    {'c', 1, "char"},         {'C', 1, "unsigned char"}, {'h', 2, "short"},
    {'H', 2, "unsigned short"}, {'i', 4, "int"},         {'I', 4, "unsigned int"},
    {'f', 4, "float"},
};

// Returns null for a letter outside the table. That includes 's' and 'b', which the format
// functions handle themselves.
const NumberField* FindNumberField(char letter) {
  for (const NumberField& field : kNumberFields)
    if (field.letter == letter) return &field;
  return nullptr;
}

// Writes the low bytes of value, highest first: 0x1234 in 2 bytes becomes 12 34. There is no
// bounds check here; callers make sure of the room first.
void PutBE(uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    g_sendBuffer[g_sendIndex + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
  g_sendIndex += bytes;
}

// The reverse of PutBE: bytes 01 02 give 258. Callers must have checked that the bytes are there,
// and sign is left to them.
uint32_t GetBE(uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value = value << 8 | g_recvMessage[g_recvIndex + i];
  g_recvIndex += bytes;
  return value;
}

// Appends the number at stack index of the given field. False (logged) when
// there is no room or the value is not a number.
bool WriteNumber(lua_State* L, int index, const NumberField& field) {
  // An index of exactly kSendBufferBytes - field.bytes still passes, so a field may end on the
  // last byte of the buffer.
  if (g_sendIndex > kSendBufferBytes - field.bytes) {
    engine::Log("LL_ERROR: UserMsgAdapter::WRITENUM %s length error:msg_type[%d] msg_index[%d]",
                field.word, int(g_sendType), int(g_sendIndex));
    return false;
  }
  // lua_isnumber also accepts a string that converts to a number, such as "12".
  if (!lua_isnumber(L, index)) {
    engine::Log(
        "LL_ERROR: UserMsgAdapter::WRITENUM %s param type error, is not number:msg_type[%d] "
        "msg_index[%d]",
        field.word, int(g_sendType), int(g_sendIndex));
    return false;
  }
  const double value = lua_tonumber(L, index);
  uint32_t bits = 0;
  switch (field.letter) {
    case 'c': case 'C': case 'H': case 'I':
      bits = ToUInt32(value);
      break;
    // The cast to unsigned keeps the two's complement bits, and PutBE then takes the low ones: -2
    // as 'h' is sent as FF FE. A value too large for the field loses its high bytes, so 70000 as
    // 'h' is sent as 4464.
    case 'h': case 'i':
      bits = uint32_t(ToInt32(value));
      break;
    // The float's bit pattern is sent, not its rounded value: 1.0 becomes 3F 80 00 00.
    case 'f': {
      const float single = float(value);
      std::memcpy(&bits, &single, sizeof bits);
      break;
    }
  }
  PutBE(bits, field.bytes);
  return true;
}

// Appends a string field; false (logged) when it does not fit or its length
// cannot be framed.
bool WriteString(const char* text, size_t length) {
  // Both checks come before the first byte is written, so a refused string leaves the buffer and
  // index as they were. The limit already allows for the two length bytes, and testing length
  // first keeps the sum from overflowing.
  if (length > kMaxFieldBytes || length + g_sendIndex > kMaxSendIndexForField) {
    engine::Log("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] msg_index[%d] str_len[%d]",
                int(g_sendType), int(g_sendIndex), length > INT32_MAX ? INT32_MAX : int(length));
    return false;
  }
  // The length goes first and no terminator is sent: "abc" becomes 00 03 61 62 63.
  PutBE(uint32_t(length), 2);
  if (length) std::memcpy(g_sendBuffer + g_sendIndex, text, length);
  g_sendIndex += uint32_t(length);
  return true;
}

Data* ToData(lua_State* L, int index) {
  tolua_Error error;
  // The class is checked before the cast from an untyped pointer; another kind of value gives
  // null.
  if (!tolua_isusertype(L, index, kDataClass, 0, &error)) return nullptr;
  return static_cast<Data*>(tolua_tousertype(L, index, nullptr));
}

// Pushes one number field read from the message, or 0 (logged) when its bytes
// are not all there.
void ReadNumber(lua_State* L, const NumberField& field) {
  // The sum is made in 64 bits so it cannot wrap. With length 10 and index 8, an 'i' would end at
  // 12 and is refused. The index then stays put, but a 0 is still pushed so that later results
  // keep their positions.
  if (uint64_t(g_recvIndex) + field.bytes > g_recvLength) {
    engine::Log("LL_ERROR: UserMsgAdapter::READNUM %s length error:msg_type[%d] msg_len[%d] msg_index[%d]",
                field.word, int(g_recvType), int(g_recvLength), int(g_recvIndex));
    lua_pushinteger(L, 0);
    return;
  }
  const uint32_t raw = GetBE(field.bytes);
  switch (field.letter) {
    // Restores the sign: bytes FF FE are 65534 in raw and reach the script as -2.
    case 'h':
      lua_pushnumber(L, int16_t(raw));
      break;
    case 'i': case 'f':
      // The server sends "f" fields as integers.
      lua_pushnumber(L, int32_t(raw));
      break;
    // These letters come out unsigned, so a byte FF gives 255 for 'c' as well as for 'C'.
    default:
      lua_pushnumber(L, raw);
      break;
  }
}

void ReadString(lua_State* L) {
  if (uint64_t(g_recvIndex) + 2 > g_recvLength) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!");
    lua_pushstring(L, "");
    return;
  }
  const uint32_t length = GetBE(2);
  // The length field has already been consumed at this point. If the text is cut short, the index
  // stays just behind that field.
  if (uint64_t(g_recvIndex) + length > g_recvLength) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
                int(g_recvType), int(g_recvLength), int(g_recvIndex), int(length));
    lua_pushstring(L, "");
    return;
  }
  std::memcpy(g_stringBuffer, g_recvMessage + g_recvIndex, length);
  g_stringBuffer[length] = '\0';
  g_recvIndex += length;
  // Passing the length keeps zero bytes inside the text. Lua makes its own copy, so g_stringBuffer
  // can be reused by the next string.
  lua_pushlstring(L, g_stringBuffer, length);
}

// Blobs shorter than this carry nothing a script can use.
constexpr uint32_t kMinBlobBytes = 4;

void ReadBlob(lua_State* L) {
  if (uint64_t(g_recvIndex) + 2 > g_recvLength) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!");
    lua_pushnil(L);
    return;
  }
  const uint32_t length = GetBE(2);
  if (uint64_t(g_recvIndex) + length > g_recvLength) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
                int(g_recvType), int(g_recvLength), int(g_recvIndex), int(length));
    lua_pushnil(L);
    return;
  }
  const unsigned char* bytes = g_recvMessage + g_recvIndex;
  // Moves on before the size test, so a blob that is too short is still stepped over and the next
  // field starts in the right place.
  g_recvIndex += length;
  if (length < kMinBlobBytes) {
    lua_pushnil(L);
    return;
  }
  // tolua pushes nothing for a class it does not know, which would shift
  // every later result.
  luaL_getmetatable(L, kDataClass);
  const bool known = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!known) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadAvatar the script class %s is not registered", kDataClass);
    lua_pushnil(L);
    return;
  }
  Data* data = new Data(bytes, length);
  tolua_pushusertype(L, data, kDataClass);
  // Hands ownership to Lua: the garbage collector deletes the object once no script refers to it.
  // lua_gettop is the index of the value just pushed.
  tolua_register_gc(L, lua_gettop(L));
}

// Writes the script's first argument and returns whether that worked. The letter must be in
// kNumberFields, because the lookup result is used without a null check.
int WriteOne(lua_State* L, char letter) {
  lua_pushboolean(L, WriteNumber(L, 1, *FindNumberField(letter)));
  return 1;
}

}  // namespace

int UserMsgAdapter::WriteBegin(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    engine::Log("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
    lua_pushboolean(L, 0);
    return 1;
  }
  // Clamped to 32 bits first, then cut to the low 16: 65537 becomes type 1, and a negative number
  // becomes 0.
  g_sendType = uint16_t(ToUInt32(lua_tonumber(L, 1)));
  g_sendIndex = 0;
  lua_pushboolean(L, 1);
  return 1;
}

int UserMsgAdapter::WriteChar(lua_State* L) { return WriteOne(L, 'c'); }
int UserMsgAdapter::WriteUChar(lua_State* L) { return WriteOne(L, 'C'); }
int UserMsgAdapter::WriteShort(lua_State* L) { return WriteOne(L, 'h'); }
int UserMsgAdapter::WriteUShort(lua_State* L) { return WriteOne(L, 'H'); }
int UserMsgAdapter::WriteInt(lua_State* L) { return WriteOne(L, 'i'); }
int UserMsgAdapter::WriteUInt(lua_State* L) { return WriteOne(L, 'I'); }
int UserMsgAdapter::WriteFloat(lua_State* L) { return WriteOne(L, 'f'); }

int UserMsgAdapter::WriteStr(lua_State* L) {
  // True for numbers as well; lua_tolstring then turns the argument into its text form.
  if (!lua_isstring(L, 1)) {
    engine::Log("LL_ERROR: UserMsgAdapter::WriteStr error:param is not string");
    lua_pushboolean(L, 0);
    return 1;
  }
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  lua_pushboolean(L, WriteString(text, length));
  return 1;
}

int UserMsgAdapter::WriteFMT(lua_State* L) {
  // Unlike lua_isstring, this refuses a number as the format.
  if (lua_type(L, 1) != LUA_TSTRING) {
    engine::Log("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]",
                int(g_sendType), int(g_sendIndex));
    lua_pushboolean(L, 0);
    return 1;
  }
  size_t formatLength = 0;
  const char* format = lua_tolstring(L, 1, &formatLength);
  const int top = lua_gettop(L);
  for (size_t k = 0; k < formatLength; ++k) {
    // The format is argument 1, so letter k takes argument k + 2. "Hs" with 7 and "ab" writes 00
    // 07 00 02 61 62.
    const int index = int(k) + 2;
    const char letter = format[k];
    // Too few arguments stop the call here; surplus ones are ignored. As with the other false
    // returns in this loop, fields already written stay in the buffer until WriteBegin rewinds it.
    if (index > top) {
      engine::Log(
          "LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not "
          "0:msg_type[%d] msg_index[%d]",
          format, int(g_sendType), int(g_sendIndex));
      lua_pushboolean(L, 0);
      return 1;
    }
    if (const NumberField* field = FindNumberField(letter)) {
      if (!WriteNumber(L, index, *field)) {
        lua_pushboolean(L, 0);
        return 1;
      }
    } else if (letter == 's') {
      if (!lua_isstring(L, index)) {
        engine::Log("LL_ERROR: UserMsgAdapter::WriteStr error:param is not string");
        lua_pushboolean(L, 0);
        return 1;
      }
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      WriteString(text, length);  // a string that does not fit is skipped
    } else if (letter == 'b') {
      Data* data = ToData(L, index);
      if (!data) continue;
      const size_t size = data->getSize();
      if (size > kMaxFieldBytes) {
        engine::Log("LL_ERROR: UserMsgAdapter::WriteFMT blob length error:msg_type[%d] msg_index[%d] blob_len[%d]",
                    int(g_sendType), int(g_sendIndex), size > INT32_MAX ? INT32_MAX : int(size));
        continue;
      }
      // A blob without room adds neither length nor data, and the loop goes on with the next
      // letter.
      if (size + g_sendIndex > kMaxSendIndexForField) continue;
      PutBE(uint32_t(size), 2);
      if (size) std::memcpy(g_sendBuffer + g_sendIndex, data->getBytes(), size);
      g_sendIndex += uint32_t(size);
    } else {
      engine::Log("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] msg_index[%d]",
                  format, int(g_sendType), int(g_sendIndex));
      lua_pushboolean(L, 0);
      return 1;
    }
  }
  lua_pushboolean(L, 1);
  return 1;
}

int UserMsgAdapter::Send(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    engine::Log("LL_ERROR: UserMsgAdapter::Send error:param is not number");
    lua_pushboolean(L, 0);
    return 1;
  }
  // The send header counts itself in a 16-bit length, which leaves 65535 - 4 = 65531 bytes for the
  // body.
  if (g_sendIndex > kMaxSendBodyBytes) {
    engine::Log("LL_ERROR: UserMsgAdapter::Send error:body length[%d] is over %d:msg_type[%d]",
                int(g_sendIndex), int(kMaxSendBodyBytes), int(g_sendType));
    lua_pushboolean(L, 0);
    return 1;
  }
  // sendPacket copies the body into its output stream, so the buffer is free for the next message
  // on return. Success means queued, not yet sent; without a connection it returns 0. The index is
  // not rewound, so another Send before WriteBegin queues the same body again.
  if (!NetManager::getInstance()->sendPacket(g_sendType, g_sendBuffer, g_sendIndex)) {
    engine::Log("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// Reads on from where the previous call stopped, so one message can be taken apart in several
// calls. With "Hs", the bytes 00 07 00 02 61 62 return 7 and "ab". A bad letter ends the loop, and
// the results read before it are still returned.
int UserMsgAdapter::ReadFMT(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    engine::Log("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] msg_index[%d]",
                int(g_recvType), int(g_recvLength), int(g_recvIndex));
    return 0;
  }
  size_t formatLength = 0;
  const char* format = lua_tolstring(L, 1, &formatLength);
  int results = 0;
  for (size_t k = 0; k < formatLength; ++k) {
    const char letter = format[k];
    const NumberField* field = FindNumberField(letter);
    if (!field && letter != 's' && letter != 'b') {
      engine::Log("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", format);
      break;
    }
    // Lua guarantees a C function only a limited number of free stack slots, and the results pile
    // up there, so each field asks for its own.
    if (!lua_checkstack(L, 1)) {
      engine::Log("LL_ERROR: UserMsgAdapter::ReadFMT format[%s] has more fields than the script stack takes",
                  format);
      break;
    }
    if (field)
      ReadNumber(L, *field);
    else if (letter == 's')
      ReadString(L);
    else
      ReadBlob(L);
    // Each reader leaves exactly one value, even on failure, so this count matches what is on the
    // stack.
    ++results;
  }
  return results;
}

void UserMsgAdapter::RegisterModule(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"WriteBegin", WriteBegin}, {"WriteChar", WriteChar},     {"WriteUChar", WriteUChar},
      {"WriteShort", WriteShort}, {"WriteUShort", WriteUShort}, {"WriteInt", WriteInt},
      {"WriteUInt", WriteUInt},   {"WriteFloat", WriteFloat},   {"WriteStr", WriteStr},
      {"WriteFMT", WriteFMT},     {"Send", Send},               {"ReadFMT", ReadFMT},
      {nullptr, nullptr}};
  // luaL_register leaves the module table on the stack; the pop below restores the caller's stack.
  luaL_register(L, "UserMsgAdapter", kFunctions);
  lua_pop(L, 1);
}

void UserMsgAdapter::SetRecvMsg(const unsigned char* data, uint16_t msgType, uint32_t length) {
  g_recvMessage = data;
  g_recvType = msgType;
  // Null data gets length 0, so the bounds checks in the readers refuse every field before the
  // pointer is used.
  g_recvLength = data ? length : 0;
  g_recvIndex = 0;
}

// Only the first GetSendIndex() bytes belong to the current message.
const unsigned char* UserMsgAdapter::GetSendBuffer() { return g_sendBuffer; }
uint32_t UserMsgAdapter::GetSendIndex() { return g_sendIndex; }
uint16_t UserMsgAdapter::GetSendType() { return g_sendType; }
uint32_t UserMsgAdapter::GetRecvIndex() { return g_recvIndex; }
