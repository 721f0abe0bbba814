#include "world/XMemFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

unsigned XReadStream::Read(std::string& out) {
  unsigned len = 0;
  const unsigned prefix = Read(&len, sizeof(len));
  if (prefix < sizeof(len)) {
    out.clear();  // a cut-off length is no length
    return prefix;
  }
  out.clear();
  if (len == 0) {
    return 4;
  }
  // A lying length must not make us allocate it: the string grows with what
  // the stream really delivers, doubling from a small first piece.
  constexpr unsigned kFirstPiece = 4096;  // covers every name a map file holds
  unsigned got = 0;
  while (got < len) {
    const unsigned want = std::min(len - got, std::max(kFirstPiece, got));
    out.resize(static_cast<size_t>(got) + want);
    const unsigned n = Read(&out[got], want);
    got += n;
    if (n < want) {
      break;
    }
  }
  out.resize(got);
  return got + 4;
}

unsigned XWriteStream::Write(const std::string& s) {
  const unsigned len = static_cast<unsigned>(s.size());
  Write(&len, sizeof(len));
  Write(s.data(), len);
  return len + 4;
}

void XMemFileReadOnly::SetBufferInfo(char* data, unsigned size) {
  m_data = data;
  m_pos = data;
  m_size = data ? size : 0;
}

unsigned XMemFileReadOnly::Read(void* dst, unsigned len) {
  if (!m_data) {
    return 0;
  }
  const unsigned remaining = static_cast<unsigned>(m_data + m_size - m_pos);
  const unsigned n = std::min(len, remaining);
  if (n > 0) {
    std::memcpy(dst, m_pos, n);
    m_pos += n;
  }
  return n;
}

bool XMemFileReadOnly::SeektoBegin() {
  m_pos = m_data;
  return true;
}

bool XMemFileReadOnly::Seek(unsigned pos) {
  if (pos > m_size) {
    return false;
  }
  m_pos = m_data + pos;
  return true;
}

bool XMemFileReadOnly::SeektoEnd() {
  m_pos = m_data + m_size;
  return true;
}

XMemFile::~XMemFile() { std::free(m_data); }

void XMemFile::Reset() {
  m_pos = m_data;
  m_size = 0;
}

bool XMemFile::AllocMemory(unsigned n) {
  if (!m_data) {
    // malloc(0) may return null or a unique pointer; ask for one byte so an
    // empty request still yields a buffer.
    char* block = static_cast<char*>(std::malloc(n ? n : 1));
    if (!block) {
      return false;
    }
    m_data = block;
    m_pos = block;
    m_capacity = n;
    return true;
  }
  if (m_capacity > n) {
    return true;
  }
  const size_t offset = static_cast<size_t>(m_pos - m_data);
  char* block = static_cast<char*>(std::realloc(m_data, n ? n : 1));
  if (!block) {
    return false;
  }
  m_data = block;
  m_pos = block + offset;
  m_capacity = n;
  return true;
}

unsigned XMemFile::Write(const void* src, unsigned len) {
  const unsigned pos = GetCurrentPos();
  if (m_capacity - pos < len) {
    // The needed size must fit the 32-bit size field.
    if (len > std::numeric_limits<unsigned>::max() - pos || !AllocMemory(pos + len)) {
      return 0;
    }
  }
  if (len == 0) {
    return 0;
  }
  std::memcpy(m_pos, src, len);
  m_pos += len;
  if (GetCurrentPos() > m_size) {
    m_size = GetCurrentPos();
  }
  return len;
}
