// Typed little-endian reading and writing over a block of memory: the map loader
// reads its inflated body through XMemFileReadOnly, tools write through XMemFile.
// Each stream object is used by one thread at a time; a read-only view borrows.
#pragma once

#include <string>
#include <type_traits>

// Abstract typed reader. Reads past the end are short, never out of bounds.
class XReadStream {
 public:
  // Copies up to len bytes to dst; returns how many were copied.
  virtual unsigned Read(void* dst, unsigned len) = 0;
  // Reads a 32-bit byte length and then up to that many bytes into out;
  // returns the bytes consumed (4 plus the bytes actually present).
  virtual unsigned Read(std::string& out);

  // Raw host bytes of a plain value; a short read leaves the rest of value as it was.
  template <typename T>
  XReadStream& operator>>(T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "raw reads need a plain type");
    Read(&value, sizeof(value));
    return *this;
  }

 protected:
  virtual ~XReadStream() = default;
};

// Abstract typed writer, the same encoding in the other direction.
class XWriteStream {
 public:
  // Accepts up to len bytes from src; returns how many were accepted.
  virtual unsigned Write(const void* src, unsigned len) = 0;
  // Writes the 32-bit length of s and its bytes; returns length + 4.
  virtual unsigned Write(const std::string& s);

  template <typename T>
  XWriteStream& operator<<(const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "raw writes need a plain type");
    Write(&value, sizeof(value));
    return *this;
  }

 protected:
  virtual ~XWriteStream() = default;
};

// Read-only view of a caller-owned buffer; never frees it, so the caller keeps
// the buffer alive while the view is used.
class XMemFileReadOnly : public XReadStream {
 public:
  XMemFileReadOnly() = default;
  XMemFileReadOnly(char* data, unsigned size) { SetBufferInfo(data, size); }

  void SetBufferInfo(char* data, unsigned size);
  char* GetData() const { return m_data; }

  using XReadStream::Read;
  unsigned Read(void* dst, unsigned len) override;
  virtual bool SeektoBegin();
  // False, with the position kept, when pos lies beyond the size.
  virtual bool Seek(unsigned pos);
  virtual bool SeektoEnd();
  virtual unsigned GetFileSize() const { return m_size; }
  virtual unsigned GetCurrentPos() const { return static_cast<unsigned>(m_pos - m_data); }

 protected:
  char* m_data = nullptr;
  char* m_pos = nullptr;
  unsigned m_size = 0;
};

// Growable buffer that it owns (malloc/realloc/free), readable and writable.
// Growth is to exactly the needed size.
class XMemFile final : public XMemFileReadOnly, public XWriteStream {
 public:
  XMemFile() = default;
  ~XMemFile() override;
  XMemFile(const XMemFile&) = delete;
  XMemFile& operator=(const XMemFile&) = delete;

  // Position and size to 0; the buffer and its capacity stay.
  void Reset();
  // Makes room for n bytes (never shrinks); false when allocation fails.
  bool AllocMemory(unsigned n);
  bool SetCapacity(unsigned n) { return AllocMemory(n); }
  unsigned GetCapacity() const { return m_capacity; }

  using XWriteStream::Write;
  // Returns len, or 0 (nothing written) when the buffer cannot grow.
  unsigned Write(const void* src, unsigned len) override;

 private:
  unsigned m_capacity = 0;
};
