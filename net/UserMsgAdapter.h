// The message codec scripts use: builds the body of an outgoing message field
// by field in one static send buffer, and reads the fields of the message
// being delivered to "OnNetRecv". Static state; GL thread only.
#pragma once

#include <cstdint>

struct lua_State;

// Room for the body being built; Send takes at most kMaxSendBodyBytes of it.
constexpr uint32_t kSendBufferBytes = 0x20000;
// A string field read is kept here, with its terminating zero.
constexpr uint32_t kStringBufferBytes = 0x10000;
// String and blob fields carry a 16-bit length.
constexpr uint32_t kMaxFieldBytes = 0xFFFF;

class UserMsgAdapter {
 public:
  // Script functions (lua_CFunction), arguments from stack index 1. Each
  // returns its script results; failures are a log line and false, 0, "" or nil.
  static int WriteBegin(lua_State* L);
  static int WriteChar(lua_State* L);
  static int WriteUChar(lua_State* L);
  static int WriteShort(lua_State* L);
  static int WriteUShort(lua_State* L);
  static int WriteInt(lua_State* L);
  static int WriteUInt(lua_State* L);
  static int WriteFloat(lua_State* L);
  static int WriteStr(lua_State* L);
  static int WriteFMT(lua_State* L);
  static int Send(lua_State* L);
  static int ReadFMT(lua_State* L);

  // Puts the functions above into the global table "UserMsgAdapter"
  // (created when missing). "b" fields use the tolua++ class "Data", which
  // must be registered with a collector that deletes it.
  static void RegisterModule(lua_State* L);

  // Native: the message ReadFMT reads, borrowed until the next call; resets
  // the read position.
  static void SetRecvMsg(const unsigned char* data, uint16_t msgType, uint32_t length);

  static const unsigned char* GetSendBuffer();
  static uint32_t GetSendIndex();
  static uint16_t GetSendType();
  static uint32_t GetRecvIndex();
};
