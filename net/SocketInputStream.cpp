/*
 * Moves bytes from a non-blocking socket into the ring at m_tail and out of it at m_head. fill
 * uses the free space first and grows the ring only when that filled up and more is waiting. The
 * readers compare with length() first, so asking for more than is stored changes nothing.
 */
#include "net/SocketInputStream.h"

#include <errno.h>

#include "net/PISocket.h"

namespace {

// Outcome of one recv() into the ring: the count, or -1 for a closed or
// failed socket, or -2 for "nothing ready now".
constexpr long kRecvNotReady = -2;

long ReceiveInto(int socket, unsigned char* at, uint32_t space) {
  const ssize_t got = PISocket::Recv(socket, at, space, 0);
  if (got > 0) return long(got);
  if (got < 0 && PISocket::Errno() == EAGAIN) return kRecvNotReady;
  return -1;
}

}  // namespace

int SocketInputStream::peek(unsigned char* destination, uint32_t n) const {
  if (length() < n) return 0;
  CopyOut(m_head, destination, n);
  return 1;
}

int SocketInputStream::skip(uint32_t n) {
  if (length() < n) return 0;
  if (n) m_head = (m_head + n) % m_capacity;
  return 1;
}

uint32_t SocketInputStream::read(unsigned char* destination, uint32_t n) {
  if (length() < n) return 0;
  CopyOut(m_head, destination, n);
  if (n) m_head = (m_head + n) % m_capacity;
  return n;
}

int SocketInputStream::fill(int socket) {
  if (m_capacity == 0) return -1;
  long total = 0;
  bool filledAll = true;

  auto receive = [&](uint32_t offset, uint32_t space) -> long {
    // A recv with no space would return 0, which ReceiveInto takes for a closed peer.
    if (space == 0) return 0;
    const long got = ReceiveInto(socket, m_buffer + offset, space);
    if (got < 0) return got;
    m_tail = (m_tail + uint32_t(got)) % m_capacity;
    total += got;
    if (uint32_t(got) < space) filledAll = false;
    return got;
  };
  // What was stored before a "not ready" still counts as received.
  auto finish = [&](long got) -> int { return got == kRecvNotReady ? int(total) : -1; };

  // Here the free space is one stretch. With m_head at 0 it stops one byte before the buffer's
  // end, because m_tail wrapping to 0 would make a full ring look empty. In the other branch it
  // wraps and stops at head - 1.
  if (m_tail < m_head || m_head == 0) {
    const uint32_t end = m_head == 0 ? m_capacity : m_head;
    const long got = receive(m_tail, end - 1 - m_tail);
    if (got < 0) return finish(got);
  } else {
    const uint32_t head = m_head;
    long got = receive(m_tail, m_capacity - m_tail);
    if (got < 0) return finish(got);
    if (filledAll) {
      got = receive(0, head - 1);
      if (got < 0) return finish(got);
    }
  }
  if (!filledAll) return int(total);

  const int available = PISocket::Available(socket);
  if (available <= 0) return available < 0 ? -1 : int(total);
  // With a capacity of 32768, 98303 waiting bytes give exactly 131072 and pass; one more returns
  // -1.
  if (uint64_t(m_capacity) + uint64_t(available) + 1 > kSocketStreamLimitBytes) return -1;
  if (!resize(uint32_t(available) + 1)) return 0;
  const long got = receive(m_tail, uint32_t(available));
  if (got < 0) return finish(got);
  return int(total);
}

uint32_t SocketInputStream::fillhead(const unsigned char* source, uint32_t n) {
  if (n == 0) return 0;
  // The ring must keep one byte free, or full would read as empty.
  if (freeSpace() < n && !resize(n + 1)) return 0;
  // Steps back with a wrap: m_head 3, n 5 and capacity 32768 give 32766, so the bytes land at
  // 32766, 32767, 0, 1 and 2.
  m_head = m_head >= n ? m_head - n : m_capacity - (n - m_head);
  CopyIn(m_head, source, n);
  return n;
}
