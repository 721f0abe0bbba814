// The ring storage shared by the socket input and output streams. Not locked:
// one thread uses an instance at a time (the connection swaps whole streams).
#pragma once

#include <cstdint>

// Starting size of a stream; enough for the usual burst of one frame.
constexpr uint32_t kSocketStreamInitialBytes = 0x8000;
// A stream beyond this is a peer flooding us or a stalled peer: the input
// refuses to grow past it and the output refuses to flush, and the connection
// drops.
constexpr uint32_t kSocketStreamLimitBytes = 0x20000;

class SocketStreamBase {
 public:
  SocketStreamBase() = default;
  SocketStreamBase(const SocketStreamBase&) = delete;
  SocketStreamBase& operator=(const SocketStreamBase&) = delete;
  ~SocketStreamBase();

  // (Re)allocates the initial zero-filled buffer and empties the stream.
  // Returns false when the allocation fails (the stream is then empty, with no buffer).
  bool initSize();
  // Bytes stored.
  uint32_t length() const;
  // Grows the ring by at least extra bytes (half the capacity when extra is
  // smaller), keeping the data in order from offset 0. Returns 0 when the
  // allocation fails, leaving the stream as it was, else 1.
  int resize(uint32_t extra);

  // Exchanges the buffers and positions of two streams.
  void Swap(SocketStreamBase& other);

  uint32_t capacity() const { return m_capacity; }
  uint32_t head() const { return m_head; }
  uint32_t tail() const { return m_tail; }
  // Bytes that can be stored without growing (one byte always stays free).
  uint32_t freeSpace() const { return m_capacity == 0 ? 0 : m_capacity - length() - 1; }

 protected:
  // Copies n bytes from src into the ring at offset, wrapping at the end.
  void CopyIn(uint32_t offset, const unsigned char* src, uint32_t n);
  // Copies n bytes starting at offset out of the ring, wrapping at the end.
  void CopyOut(uint32_t offset, unsigned char* dst, uint32_t n) const;

  unsigned char* m_buffer = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_head = 0;
  uint32_t m_tail = 0;
};
