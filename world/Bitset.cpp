/*
 * Packs bits into words and scans them for runs of zeros. Reserve and Inverse both clear the
 * unused high bits of the last word, so raw words never show set bits beyond m_bits. Range changes
 * go through Set one bit at a time.
 */
#include "world/Bitset.h"

#include <algorithm>

namespace SweepAndPrune {

void Bitset::Reserve(unsigned bits) {
  m_words.resize((static_cast<size_t>(bits) + 31) >> 5, 0u);
  m_bits = bits;
  // Bits past the new size must read as 0 if the set grows again.
  if (bits & 31) {
    m_words.back() &= (1u << (bits & 31)) - 1u;
  }
}

void Bitset::Set(unsigned i, bool value) {
  if (i >= m_bits) {
    return;
  }
  const uint32_t bit = 1u << (i & 31);
  if (value) {
    m_words[i >> 5] |= bit;
  } else {
    m_words[i >> 5] &= ~bit;
  }
}

void Bitset::Reset() { std::fill(m_words.begin(), m_words.end(), 0u); }

void Bitset::Inverse() {
  for (uint32_t& w : m_words) {
    w = ~w;
  }
  if (m_bits & 31) {
    m_words.back() &= (1u << (m_bits & 31)) - 1u;
  }
}

void Bitset::SetFrom(unsigned start, unsigned count, bool value) {
  if (start >= m_bits) {
    return;
  }
  // Comparing count with the remaining room avoids start + count, which could wrap for a huge
  // count.
  const unsigned end = count > m_bits - start ? m_bits : start + count;
  for (unsigned i = start; i < end; ++i) {
    Set(i, value);
  }
}

int Bitset::FindMultiZero(unsigned count) const {
  if (count == 0) {
    return 0;
  }
  unsigned run = 0;
  for (unsigned i = 0; i < m_bits; ++i) {
    // A full word at a word boundary ends the run; i += 31 plus the loop's ++i lands on the next
    // word.
    if (m_words[i >> 5] == 0xFFFFFFFFu && (i & 31) == 0) {
      run = 0;
      i += 31;
      continue;
    }
    run = Test(i) ? 0 : run + 1;
    if (run == count) {
      return static_cast<int>(i + 1 - count);
    }
  }
  return -1;
}

}  // namespace SweepAndPrune
