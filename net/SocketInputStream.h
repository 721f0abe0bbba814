// Growable ring of bytes received from the game server, filled from a
// non-blocking socket and read packet by packet. Owned by Network; one thread
// at a time (the connection thread fills it, the GL thread reads it after a swap).
#pragma once

#include <cstdint>

#include "net/SocketStreamBase.h"

class SocketInputStream : public SocketStreamBase {
 public:
  // Copies n bytes from the front without consuming them: 1, or 0 when fewer are stored.
  int peek(unsigned char* destination, uint32_t n) const;
  // Drops n bytes from the front: 1, or 0 when fewer are stored.
  int skip(uint32_t n);
  // Copies and consumes n bytes: n, or 0 when fewer are stored.
  uint32_t read(unsigned char* destination, uint32_t n);
  // Receives what the socket holds. Returns the bytes received, 0 when
  // nothing was ready (or growth failed), -1 when the peer closed, the socket
  // failed or the peer sent more than the stream may hold.
  int fill(int socket);
  // Puts n bytes in front of the stored ones so that they are read first.
  // Returns n, or 0 when growth failed.
  uint32_t fillhead(const unsigned char* source, uint32_t n);
};
