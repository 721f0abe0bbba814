// Receiver of the server connection's events. Owned by the Network it is
// given to; called on the GL thread only, from Network::update.
#pragma once

#include <cstdint>

class INetCallback {
 public:
  virtual ~INetCallback() = default;
  // A whole packet; data is valid only during the call.
  virtual void onRecv(uint16_t msgType, bool compressed, const unsigned char* data, uint32_t length) = 0;
  // An established connection was lost or closed.
  virtual void onDisconnect() = 0;
  // A connect attempt finished.
  virtual void onConnect(bool succeeded) = 0;
};
