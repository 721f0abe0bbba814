// The broad phase's pair table: pairs in one dense array with an open-addressed
// index by pair key. Owned by ArraySAP; main thread only. Pair pointers stay
// valid only until the next insertion or removal.
#pragma once

#include <vector>

#include "world/SAPTypes.h"

namespace SweepAndPrune {

class PairManager {
 public:
  PairManager();

  Pair* FindPair(unsigned key);
  // Finds the pair of the two handles or inserts a fresh one carrying only
  // kPairInserted; ids follow the order of the handles.
  Pair* AddPair(unsigned handleA, unsigned idA, unsigned handleB, unsigned idB);
  bool RemovePair(unsigned key);
  void Clear();

  unsigned GetPairCount() const { return static_cast<unsigned>(m_pairs.size()); }
  Pair* GetPairs() { return m_pairs.data(); }
  const Pair* GetPairs() const { return m_pairs.data(); }

 private:
  static constexpr unsigned kEmpty = 0xFFFFFFFFu;

  unsigned Slot(unsigned key) const { return (key * 2654435761u) >> m_shift; }
  unsigned FindSlot(unsigned key) const;
  void Grow();

  std::vector<Pair> m_pairs;
  std::vector<unsigned> m_keys;   // key of m_pairs[i], kept apart for cache-friendly probing
  std::vector<unsigned> m_index;  // slot -> position in m_pairs, or kEmpty
  unsigned m_shift;
};

}  // namespace SweepAndPrune
