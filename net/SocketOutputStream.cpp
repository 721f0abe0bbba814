/*
 * Queues bytes at m_tail and sends them from m_head, in at most two runs when the data wraps.
 * Growth happens before any byte is copied, so a failed write or Append leaves the queue
 * unchanged. A flush that stops early keeps m_head at the first unsent byte, and the next one
 * resumes there.
 */
#include "net/SocketOutputStream.h"

#include <errno.h>
#include <sys/socket.h>

#include "net/PISocket.h"

bool SocketOutputStream::reserve(uint32_t n) {
  if (m_capacity != 0 && n < freeSpace()) return true;
  // One byte of the ring always stays free.
  const uint64_t missing = uint64_t(n) + 1 - (m_capacity ? freeSpace() : 0);
  if (missing > UINT32_MAX) return false;
  return resize(uint32_t(missing)) != 0;
}

uint32_t SocketOutputStream::write(const unsigned char* source, uint32_t n) {
  if (n == 0) return 0;
  if (!reserve(n)) return 0;
  CopyIn(m_tail, source, n);
  m_tail = (m_tail + n) % m_capacity;
  return n;
}

bool SocketOutputStream::Append(SocketOutputStream& later) {
  const uint32_t n = later.length();
  if (n == 0) return true;
  // Reserving for all n bytes up front means neither write below has to grow, so the move cannot
  // stop halfway.
  if (!reserve(n)) return false;
  // The first run ends at the buffer's end if the data wraps: capacity 32768, m_head 32760 and
  // m_tail 4 give n 12, first 8 and 4 more from offset 0.
  const uint32_t first = later.m_tail >= later.m_head ? n : later.m_capacity - later.m_head;
  write(later.m_buffer + later.m_head, first);
  if (n > first) write(later.m_buffer, n - first);
  later.m_head = later.m_tail = 0;
  return true;
}

int SocketOutputStream::flush(int socket) {
  if (m_capacity > kSocketStreamLimitBytes) return -1;
  long total = 0;
  // Sends [m_head, end); false when the socket stopped taking bytes.
  auto sendUpTo = [&](uint32_t end, int* result) -> bool {
    while (m_head < end) {
      const ssize_t sent = PISocket::Send(socket, m_buffer + m_head, end - m_head, MSG_NOSIGNAL);
      if (sent <= 0) {
        *result = (sent < 0 && PISocket::Errno() == EAGAIN) ? 0 : -1;
        return false;
      }
      m_head += uint32_t(sent);
      total += sent;
    }
    return true;
  };
  int result = 0;
  if (m_head < m_tail) {
    if (!sendUpTo(m_tail, &result)) return result;
  } else if (m_head > m_tail) {
    if (!sendUpTo(m_capacity, &result)) {
      if (m_head == m_capacity) m_head = 0;
      return result;
    }
    m_head = 0;
    if (!sendUpTo(m_tail, &result)) return result;
  }
  // All is sent, so restarting at 0 lets the next packets lie in one run.
  m_head = m_tail = 0;
  return int(total);
}
