/*
 * Keeps bytes in a ring between m_head, the first stored byte, and m_tail, the first free one.
 * Equal offsets mean empty, which is why users of the ring leave one byte free. CopyIn and CopyOut
 * handle the wrap but move neither offset; the derived streams do that.
 */
#include "net/SocketStreamBase.h"

#include <cstring>
#include <new>
#include <utility>

SocketStreamBase::~SocketStreamBase() { delete[] m_buffer; }

bool SocketStreamBase::initSize() {
  delete[] m_buffer;
  m_buffer = new (std::nothrow) unsigned char[kSocketStreamInitialBytes]();
  m_capacity = m_buffer ? kSocketStreamInitialBytes : 0;
  m_head = m_tail = 0;
  return m_buffer != nullptr;
}

uint32_t SocketStreamBase::length() const {
  return m_tail >= m_head ? m_tail - m_head : m_capacity - m_head + m_tail;
}

int SocketStreamBase::resize(uint32_t extra) {
  // Small requests grow by half to make regrowth rarer: from 32768, an extra of 100 gives 49152,
  // while 20000 gives 52768.
  const uint64_t grown = extra < m_capacity / 2 ? uint64_t(m_capacity) + m_capacity / 2
                                                : uint64_t(m_capacity) + extra;
  // Offsets are 32-bit; a ring that large is far past any sane limit.
  if (grown > UINT32_MAX) return 0;
  const uint32_t newCapacity = uint32_t(grown);
  unsigned char* fresh = new (std::nothrow) unsigned char[newCapacity];
  if (!fresh) return 0;
  const uint32_t stored = length();
  // The copy needs the old buffer, m_head and m_capacity, so it comes before they are replaced.
  if (stored) CopyOut(m_head, fresh, stored);
  delete[] m_buffer;
  m_buffer = fresh;
  m_capacity = newCapacity;
  m_head = 0;
  m_tail = stored;
  return 1;
}

void SocketStreamBase::Swap(SocketStreamBase& other) {
  // Only pointers and offsets change hands, no bytes. All four go together because the offsets
  // mean nothing with another buffer's capacity.
  std::swap(m_buffer, other.m_buffer);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_head, other.m_head);
  std::swap(m_tail, other.m_tail);
}

void SocketStreamBase::CopyIn(uint32_t offset, const unsigned char* src, uint32_t n) {
  if (n == 0) return;
  // The part up to the buffer's end; the rest continues at offset 0. The caller ensures that n
  // fits the ring.
  const uint32_t first = n < m_capacity - offset ? n : m_capacity - offset;
  std::memcpy(m_buffer + offset, src, first);
  if (n > first) std::memcpy(m_buffer, src + first, n - first);
}

void SocketStreamBase::CopyOut(uint32_t offset, unsigned char* dst, uint32_t n) const {
  if (n == 0) return;
  const uint32_t first = n < m_capacity - offset ? n : m_capacity - offset;
  std::memcpy(dst, m_buffer + offset, first);
  if (n > first) std::memcpy(dst + first, m_buffer, n - first);
}
