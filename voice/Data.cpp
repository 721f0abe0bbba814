/*
 * Keeps one heap buffer with its size and passes it to the AMR encoder or the file service.
 * Copying, clearing and adopting all end in fastSet, which frees the old buffer, so the bytes have
 * a single owner.
 */
#include "voice/Data.h"

#include <climits>
#include <cstring>

#include "engine/FileService.h"
#include "engine/Log.h"
#include "voice/AmrCodec.h"

Data::Data(const unsigned char* bytes, std::size_t size) { copy(bytes, size); }

Data::Data(const Data& other) { copy(other.m_bytes, other.m_size); }

Data& Data::operator=(const Data& other) {
  if (this != &other) copy(other.m_bytes, other.m_size);
  return *this;
}

Data::~Data() { delete[] m_bytes; }

void Data::fastSet(unsigned char* bytes, std::size_t size) {
  // The buffer already held must not be freed here; only its size changes.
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
    // The copy is finished before fastSet frees the old buffer, so bytes may point into the held
    // one.
    fresh = new unsigned char[size ? size : 1];
    if (size) std::memcpy(fresh, bytes, size);
  }
  fastSet(fresh, size);
}

void Data::clear() { fastSet(nullptr, 0); }

void Data::pcmToAmrEndode() {
  if (!m_bytes || m_size == 0) return;
  if (m_size > static_cast<std::size_t>(INT_MAX)) {
    engine::Log("LL_ERROR: Data::pcmToAmrEndode: %zu bytes is no voice message", m_size);
    return;
  }
  const int size = static_cast<int>(m_size);
  // Fewer bytes than the magic itself cannot be encoded in place.
  if (size < kAmrMagicBytes) {
    unsigned char* amr = new unsigned char[kAmrMagicBytes];
    const int amrBytes = ::pcmToAmrEndode(m_bytes, size, amr);
    if (amrBytes > 0) {
      fastSet(amr, amrBytes);
    } else {
      delete[] amr;
    }
    return;
  }
  // There is room for the 6-byte magic here, and each 320-byte frame becomes at most 32 bytes:
  // 1600 bytes end as at most 166. The allocation stays as it was.
  const int amrBytes = ::pcmToAmrEndode(m_bytes, size, m_bytes);
  if (amrBytes > 0) m_size = static_cast<std::size_t>(amrBytes);
}

bool Data::writeAmrToFile(const char* path) {
  // The bytes go out as they are, so PCM has to be encoded beforehand.
  if (!m_bytes || m_size == 0 || !path) return false;
  return engine::FileService::sharedFileService()->writeBytesToFile(m_bytes, m_size, path);
}
