#include "voice/Data.h"

#include <cstring>

Data::Data(const unsigned char* bytes, std::size_t size) { copy(bytes, size); }

Data::Data(const Data& other) { copy(other.m_bytes, other.m_size); }

Data& Data::operator=(const Data& other) {
  if (this != &other) copy(other.m_bytes, other.m_size);
  return *this;
}

Data::~Data() { delete[] m_bytes; }

void Data::fastSet(unsigned char* bytes, std::size_t size) {
  if (bytes == m_bytes) {
    m_size = size;
    return;
  }
  delete[] m_bytes;
  m_bytes = bytes;
  m_size = bytes ? size : 0;
}

void Data::copy(const unsigned char* bytes, std::size_t size) {
  unsigned char* fresh = nullptr;
  if (bytes) {
    fresh = new unsigned char[size ? size : 1];
    if (size) std::memcpy(fresh, bytes, size);
  }
  fastSet(fresh, size);
}

void Data::clear() { fastSet(nullptr, 0); }
