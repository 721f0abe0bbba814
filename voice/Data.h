// A byte buffer object that scripts hold: voice recordings, message blobs,
// whole files. It owns its bytes (allocated with new[]); GL thread only.
#pragma once

#include <cstddef>

class Data {
 public:
  Data() = default;
  // Copies size bytes from bytes.
  Data(const unsigned char* bytes, std::size_t size);
  Data(const Data& other);
  Data& operator=(const Data& other);
  ~Data();

  bool isNull() const { return m_bytes == nullptr; }
  unsigned char* getBytes() const { return m_bytes; }
  std::size_t getSize() const { return m_size; }

  // Adopts bytes (allocated with new[]), freeing what was held before.
  void fastSet(unsigned char* bytes, std::size_t size);
  // Replaces the content with a copy of size bytes.
  void copy(const unsigned char* bytes, std::size_t size);
  void clear();

  // Encodes the held 16-bit PCM as AMR in place; the size becomes the AMR size.
  void pcmToAmrEndode();
  // Writes the bytes to path through the file service; false for an empty buffer.
  bool writeAmrToFile(const char* path);

 private:
  unsigned char* m_bytes = nullptr;
  std::size_t m_size = 0;
};
