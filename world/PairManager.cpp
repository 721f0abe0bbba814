/*
 * Finds, inserts and removes pairs by hashing their key to a slot that holds a position in
 * m_pairs. Lookups, inserts, removals and rebuilds all share the linear probe in FindSlot. m_pairs
 * and m_keys change in step, and m_shift must always match the size of m_index.
 */
#include "world/PairManager.h"

#include <cstddef>

namespace SweepAndPrune {

namespace {
// Starts small: most maps hold a few hundred pairs around the camera.
constexpr unsigned kInitialSlotBits = 8;
}  // namespace

PairManager::PairManager() { Clear(); }

void PairManager::Clear() {
  m_pairs.clear();
  m_keys.clear();
  m_index.assign(1u << kInitialSlotBits, kEmpty);
  m_shift = 32 - kInitialSlotBits;
}

// Returns the slot holding key, or the empty slot where it would go. The loop has no other exit,
// so it relies on AddPair keeping empty slots in the index.
unsigned PairManager::FindSlot(unsigned key) const {
  const unsigned mask = static_cast<unsigned>(m_index.size()) - 1;
  for (unsigned s = Slot(key);; s = (s + 1) & mask) {
    const unsigned at = m_index[s];
    if (at == kEmpty || m_keys[at] == key) {
      return s;
    }
  }
}

Pair* PairManager::FindPair(unsigned key) {
  const unsigned at = m_index[FindSlot(key)];
  return at == kEmpty ? nullptr : &m_pairs[at];
}

Pair* PairManager::AddPair(unsigned handleA, unsigned idA, unsigned handleB, unsigned idB) {
  const unsigned key = MakePairKey(handleA, handleB);
  unsigned s = FindSlot(key);
  if (m_index[s] != kEmpty) {
    return &m_pairs[m_index[s]];
  }
  // Keep the load at or below one half so probes stay short.
  if ((m_pairs.size() + 1) * 2 > m_index.size()) {
    // With 256 slots, the 129th pair triggers this, since 129 * 2 > 256. Growing rehashes every
    // key, so the slot found earlier is stale.
    Grow();
    s = FindSlot(key);
  }
  Pair p;
  if (handleA < handleB) {
    p.handle0 = static_cast<unsigned short>(handleA);
    p.handle1 = static_cast<unsigned short>(handleB);
    p.id0 = idA;
    p.id1 = idB;
  } else {
    p.handle0 = static_cast<unsigned short>(handleB);
    p.handle1 = static_cast<unsigned short>(handleA);
    p.id0 = idB;
    p.id1 = idA;
  }
  p.flags = kPairInserted;
  m_index[s] = static_cast<unsigned>(m_pairs.size());
  m_pairs.push_back(p);
  m_keys.push_back(key);
  return &m_pairs.back();
}

bool PairManager::RemovePair(unsigned key) {
  unsigned s = FindSlot(key);
  const unsigned at = m_index[s];
  if (at == kEmpty) {
    return false;
  }
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  const unsigned mask = static_cast<unsigned>(m_index.size()) - 1;
  unsigned hole = s;
  for (unsigned next = (hole + 1) & mask; m_index[next] != kEmpty; next = (next + 1) & mask) {
    const unsigned home = Slot(m_keys[m_index[next]]);
    // Move next into the hole unless its home lies cyclically in (hole, next].
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    // With the hole at 5, an entry at 6 whose home is 5 moves back, while one whose home is 6
    // stays, as a probe from 6 would never look at 5.
    if (!stays) {
      m_index[hole] = m_index[next];
      hole = next;
    }
  }
  m_index[hole] = kEmpty;

  const unsigned last = static_cast<unsigned>(m_pairs.size()) - 1;
  if (at != last) {
    m_pairs[at] = m_pairs[last];
    m_keys[at] = m_keys[last];
    // Must run after the removed slot is emptied, or that slot would now match the moved key, and
    // before the pops, because FindSlot still reads the key at last.
    m_index[FindSlot(m_keys[at])] = at;
  }
  m_pairs.pop_back();
  m_keys.pop_back();
  return true;
}

void PairManager::Grow() {
  const std::size_t slots = m_index.size() * 2;
  m_index.assign(slots, kEmpty);
  // One more hash bit for twice the slots, changed before the reinsertion below uses Slot.
  --m_shift;
  for (unsigned i = 0; i < m_pairs.size(); ++i) {
    m_index[FindSlot(m_keys[i])] = i;
  }
}

}  // namespace SweepAndPrune
