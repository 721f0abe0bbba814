// Turns the connection's events into script calls: inflates compressed bodies
// and hands each body to UserMsgAdapter for the length of "OnNetRecv". Owned
// by the Network it is given to; GL thread only.
#pragma once

#include <cstdint>

#include "net/INetCallback.h"

class INetScriptHost;

// A decompressed body must fit here; a larger one is dropped.
constexpr uint32_t kInflateBufferBytes = 0x20000;

class ILuaNetCallback : public INetCallback {
 public:
  // Borrows host, which must outlive the callback; null drops every event.
  explicit ILuaNetCallback(INetScriptHost* host) : m_host(host) {}

  void onRecv(uint16_t msgType, bool compressed, const unsigned char* data, uint32_t length) override;
  void onDisconnect() override;
  void onConnect(bool succeeded) override;

  // Inflates a zlib stream into out (of capacity bytes). Returns the inflated
  // size, or -1 for a broken or truncated stream or one that does not fit.
  static long Inflate(const unsigned char* data, uint32_t length, unsigned char* out, uint32_t capacity);

 private:
  INetScriptHost* m_host;
};
