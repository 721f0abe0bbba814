/*
 * Keeps one block of bytes with the read position never past the size and the size never past the
 * capacity. append grows the block through reserve, read walks along it, and attach, detach and
 * release exchange or drop it whole. The borrowed flag decides whether the old block is freed, and
 * growing a borrowed block replaces it with an owned copy.
 */
#include "resource/ByteBuffer.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/Log.h"

namespace {

uint32_t RoundUpToPowerOfTwo(uint32_t n) {
  // Past this value p would shift out to 0 and the loop would never end. Otherwise 5 gives 8, and
  // 0 gives 1.
  if (n > 0x80000000u) return n;  // no larger power fits in 32 bits
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

// The members start out empty, so the release() inside the assignment has nothing to free.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Moving onto itself would otherwise free the very bytes being moved.
  if (this != &other) {
    release();
    m_readPos = other.m_readPos;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_data = other.m_data;
    m_growPowerOfTwo = other.m_growPowerOfTwo;
    m_borrowed = other.m_borrowed;
    other.m_readPos = other.m_size = other.m_capacity = 0;
    other.m_data = nullptr;
    other.m_borrowed = false;
  }
  return *this;
}

bool ByteBuffer::reserve(uint32_t n) {
  if (m_capacity >= n) return true;
  const uint32_t capacity = m_growPowerOfTwo ? RoundUpToPowerOfTwo(n) : n;
  unsigned char* fresh = new (std::nothrow) unsigned char[capacity];
  if (!fresh) {
    engine::Log("ByteBuffer::reserve failed for %u bytes", capacity);
    return false;
  }
  // An empty buffer may have no block to copy from.
  if (m_size) std::memcpy(fresh, m_data, m_size);
  if (!m_borrowed) delete[] m_data;
  m_data = fresh;
  m_capacity = capacity;
  m_borrowed = false;
  return true;
}

bool ByteBuffer::append(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (n > UINT32_MAX - m_size) {
    engine::Log("ByteBuffer::append refused %u bytes after %u", n, m_size);
    return false;
  }
  // "ByteBuffer" followed by "too long!" in GBK, as the log has always shown it.
  if (m_size > kSizeWarnBytes) engine::Log("ByteBuffer\xB9\xFD\xB3\xA4!");
  if (!reserve(m_size + n)) return false;
  std::memcpy(m_data + m_size, bytes, n);
  m_size += n;
  return true;
}

bool ByteBuffer::read(void* dst, uint32_t n) {
  // The subtraction cannot wrap because m_readPos never passes m_size.
  if (n > m_size - m_readPos) return false;
  if (n) std::memcpy(dst, m_data + m_readPos, n);
  m_readPos += n;
  return true;
}

void ByteBuffer::clear() {
  if (m_data && !m_borrowed) std::memset(m_data, 0, m_capacity);
  m_size = 0;
  m_readPos = 0;
}

void ByteBuffer::attach(unsigned char* bytes, uint32_t size, uint32_t capacity, bool borrowed) {
  // Frees the earlier owned block, so bytes must not be the block this buffer already owns.
  release();
  m_data = bytes;
  m_size = bytes ? size : 0;
  // Capacity is raised to at least the size: size 10 with capacity 4 is kept as 10.
  m_capacity = bytes ? (capacity < size ? size : capacity) : 0;
  m_borrowed = bytes ? borrowed : false;
}

unsigned char* ByteBuffer::detach() {
  unsigned char* bytes = m_data;
  m_data = nullptr;
  m_readPos = m_size = m_capacity = 0;
  m_borrowed = false;
  return bytes;
}

void ByteBuffer::release() {
  if (!m_borrowed) delete[] m_data;
  m_data = nullptr;
  m_readPos = m_size = m_capacity = 0;
  m_borrowed = false;
}
