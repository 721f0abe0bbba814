// Growable ring of bytes queued for the game server, written packet by packet
// and flushed to a non-blocking socket. Owned by Network; one thread at a time
// (the GL thread writes it, the connection thread flushes it after a swap).
#pragma once

#include <cstdint>

#include "net/SocketStreamBase.h"

class SocketOutputStream : public SocketStreamBase {
 public:
  // Queues n bytes, growing when needed. Returns n, or 0 when growth failed
  // (nothing is queued then).
  uint32_t write(const unsigned char* source, uint32_t n);
  // Makes room for n more bytes without a later write having to grow.
  // Returns false when growth failed.
  bool reserve(uint32_t n);
  // Moves the bytes queued in later behind the ones queued here and empties
  // later. False when growth failed (both streams are left as they were).
  bool Append(SocketOutputStream& later);
  // Sends what is queued. Returns the bytes sent, 0 when the socket would
  // block (the rest stays queued), -1 when the socket failed or the stream
  // grew past its limit (a stalled peer).
  int flush(int socket);
};
