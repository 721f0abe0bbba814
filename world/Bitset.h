// A fixed number of bits in 32-bit words, for handle sets of the broad phase.
// Owned by its user; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace SweepAndPrune {

class Bitset {
 public:
  Bitset() = default;
  explicit Bitset(unsigned bits) { Reserve(bits); }

  // Resizes to bits (new bits are 0, kept bits keep their values).
  void Reserve(unsigned bits);
  unsigned GetSize() const { return m_bits; }

  // Both ignore (Test reports false for) an index beyond the size.
  void Set(unsigned i, bool value);
  bool Test(unsigned i) const {
    return i < m_bits && (m_words[i >> 5] >> (i & 31)) & 1u;
  }
  void Reset();
  void Inverse();
  // Sets count bits from start to value, clipped to the size.
  void SetFrom(unsigned start, unsigned count, bool value);
  // Start of the first run of count zero bits, or -1 when there is none.
  int FindMultiZero(unsigned count) const;

  unsigned GetDataLen() const { return static_cast<unsigned>(m_words.size() * sizeof(uint32_t)); }
  const uint32_t* GetDataPtr() const { return m_words.data(); }
  uint32_t* GetDataPtr() { return m_words.data(); }

 private:
  std::vector<uint32_t> m_words;
  unsigned m_bits = 0;
};

}  // namespace SweepAndPrune
