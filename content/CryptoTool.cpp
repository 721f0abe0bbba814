#include "content/CryptoTool.h"
#include "content/CryptoTool_internal.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

// Seeds of the MPQ hash and cipher, as published for the format.
constexpr uint32_t kHashSeed1 = 0x7FED7FED;
constexpr uint32_t kHashSeed2 = 0xEEEEEEEE;
constexpr uint32_t kCipherSeed = 0xEEEEEEEE;
constexpr unsigned kCipherBlock = 0x400;

struct FoldTables {
  unsigned char upper[256];
  unsigned char lower[256];
  constexpr FoldTables() : upper(), lower() {
    for (unsigned c = 0; c < 256; ++c) {
      upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
};
constexpr FoldTables kFold;

struct CryptTable {
  uint32_t words[CryptoTool::kCryptTableWords];
  // Blocks 0-2 indexed by the raw byte with upper-casing already applied, so
  // the path hash does one load per byte and word instead of two.
  uint32_t upperFolded[3][256];
  CryptTable() {
    uint32_t seed = 0x00100001;
    for (unsigned i = 0; i < 0x100; ++i) {
      for (unsigned block = 0, index = i; block < 5; ++block, index += 0x100) {
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const uint32_t high = (seed & 0xFFFF) << 16;
        seed = (seed * 125 + 3) % 0x2AAAAB;
        words[index] = high | (seed & 0xFFFF);
      }
    }
    for (unsigned block = 0; block < 3; ++block)
      for (unsigned c = 0; c < 256; ++c) upperFolded[block][c] = words[block * 0x100 + kFold.upper[c]];
  }
};

const CryptTable& Table() {
  static const CryptTable table;  // thread-safe once-initialisation
  return table;
}


uint32_t Hash(const uint32_t* block, const unsigned char* fold, const char* text) {
  uint32_t seed1 = kHashSeed1;
  uint32_t seed2 = kHashSeed2;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const uint32_t ch = fold[*p];
    seed1 = block[ch] ^ (seed1 + seed2);
    seed2 = seed1 + (seed2 + (seed2 << 5) + ch + 3);
  }
  return seed1;
}

inline uint32_t LoadWord(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreWord(unsigned char* p, uint32_t w) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}
inline uint32_t NextKey(uint32_t key) { return ((~key << 0x15) + 0x11111111) | (key >> 0x0B); }

}  // namespace

const uint32_t* CryptoTool::GetCryptTable() { return Table().words; }

uint32_t CryptoTool::HashString(unsigned type, const char* text) {
  assert(type < 5 && text);
  return Hash(Table().words + type * 0x100, kFold.upper, text);
}

void CryptoTool::EncryptDataAsWow(void* data, unsigned size, unsigned key) {
  const uint32_t* block = Table().words + kCipherBlock;
  unsigned char* p = static_cast<unsigned char*>(data);
  uint32_t seed = kCipherSeed;
  uint32_t k = key;
  for (unsigned n = size / 4; n; --n, p += 4) {
    seed += block[k & 0xFF];
    const uint32_t plain = LoadWord(p);
    StoreWord(p, plain ^ (k + seed));
    k = NextKey(k);
    seed = plain + seed + (seed << 5) + 3;
  }
}

void CryptoTool::DecryptDataAsWow(void* data, unsigned size, unsigned key) {
  WowDecipherStream(key).Process(data, data, size & ~3u);
}

WowDecipherStream::WowDecipherStream(unsigned key) : m_key(key), m_seed(kCipherSeed) {}

void WowDecipherStream::Process(const void* src, void* dst, unsigned size) {
  const uint32_t* block = Table().words + kCipherBlock;
  const unsigned char* in = static_cast<const unsigned char*>(src);
  unsigned char* out = static_cast<unsigned char*>(dst);
  uint32_t seed = m_seed;
  uint32_t k = m_key;
  const unsigned words = size / 4;
  for (unsigned n = words; n; --n, in += 4, out += 4) {
    seed += block[k & 0xFF];
    const uint32_t plain = LoadWord(in) ^ (k + seed);
    StoreWord(out, plain);
    k = NextKey(k);
    seed = plain + seed + (seed << 5) + 3;
  }
  // The clear tail only ever ends a body.
  if (in != out) std::memmove(out, in, size & 3u);
  m_seed = seed;
  m_key = k;
}

uint32_t hashString(const char* text, unsigned type) {
  assert(type < 5 && text);
  return Hash(Table().words + type * 0x100, kFold.lower, text);
}

namespace content_internal {

// All three path words in one pass; three independent chains keep the
// pipeline busy where three separate passes would wait on each load.
void HashPathTriple(const char* text, uint32_t out[3]) {
  const CryptTable& table = Table();
  const uint32_t* t0 = table.upperFolded[0];
  const uint32_t* t1 = table.upperFolded[1];
  const uint32_t* t2 = table.upperFolded[2];
  uint32_t a1 = kHashSeed1, a2 = kHashSeed2;
  uint32_t b1 = kHashSeed1, b2 = kHashSeed2;
  uint32_t c1 = kHashSeed1, c2 = kHashSeed2;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const std::size_t ch = *p;
    const uint32_t ch3 = uint32_t(kFold.upper[ch]) + 3;
    a1 = t0[ch] ^ (a1 + a2);
    b1 = t1[ch] ^ (b1 + b2);
    c1 = t2[ch] ^ (c1 + c2);
    // Same sums as the plain hash, grouped as a tree so that each step
    // waits on two adds rather than a chain of four.
    a2 = a1 + ((a2 << 5) + (a2 + ch3));
    b2 = b1 + ((b2 << 5) + (b2 + ch3));
    c2 = c1 + ((c2 << 5) + (c2 + ch3));
  }
  out[0] = a1;
  out[1] = b1;
  out[2] = c1;
}

}  // namespace content_internal
