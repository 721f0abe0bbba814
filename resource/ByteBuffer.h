// A growable byte array with a read position: resource objects keep their file
// bytes in it between loading and presenting, and the binary readers read from
// it. It owns its bytes (new[]) unless borrowed; one thread at a time.
#pragma once

#include <cstdint>

class ByteBuffer {
 public:
  // Largest size an append is meant to reach; beyond it a line is logged (the
  // biggest packed asset is far below 100 MiB, so passing it means a bad file).
  static constexpr uint32_t kSizeWarnBytes = 0x63fffff;

  ByteBuffer() = default;
  explicit ByteBuffer(bool growToPowerOfTwo) : m_growPowerOfTwo(growToPowerOfTwo) {}
  ~ByteBuffer() { release(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  // Makes room for n bytes; the buffer owns its bytes afterwards. False when the
  // block cannot be allocated (nothing changes then).
  bool reserve(uint32_t n);
  // False when the bytes cannot be held (the size would pass 4 GiB or the
  // allocation failed); nothing is appended then.
  bool append(const void* bytes, uint32_t n);
  // Copies n bytes from the read position and advances it, or copies nothing
  // and returns false when fewer than n bytes remain.
  bool read(void* dst, uint32_t n);
  // Zeroes the owned bytes (borrowed ones are left alone); size and read
  // position become 0, the capacity stays.
  void clear();

  // Takes the bytes: owned ones must come from new[] and are freed by the buffer.
  void attach(unsigned char* bytes, uint32_t size, uint32_t capacity, bool borrowed);
  // Hands the bytes out (the caller now owns them unless they were borrowed) and
  // leaves the buffer empty.
  unsigned char* detach();
  // Frees the bytes unless borrowed and leaves the buffer empty.
  void release();

  unsigned char* data() const { return m_data; }
  uint32_t size() const { return m_size; }
  uint32_t capacity() const { return m_capacity; }
  uint32_t readPos() const { return m_readPos; }
  void setReadPos(uint32_t pos) { m_readPos = pos <= m_size ? pos : m_size; }
  uint32_t remaining() const { return m_size - m_readPos; }
  bool eof() const { return m_readPos >= m_size; }
  bool isBorrowed() const { return m_borrowed; }
  bool growsToPowerOfTwo() const { return m_growPowerOfTwo; }
  void setGrowToPowerOfTwo(bool on) { m_growPowerOfTwo = on; }

 private:
  uint32_t m_readPos = 0;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
  unsigned char* m_data = nullptr;
  bool m_growPowerOfTwo = false;
  bool m_borrowed = false;
};
