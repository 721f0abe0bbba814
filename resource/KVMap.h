// A hash map from 32-bit keys (already hashes of names) to borrowed pointers,
// with open addressing so that steady use allocates nothing. Null values are
// not stored. Owned by its user; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class KVMap {
 public:
  explicit KVMap(uint32_t initialSlots = 64) { Rehash(RoundUp(initialSlots)); }

  T* Find(uint32_t key) const {
    for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
      const Slot& slot = m_slots[i];
      if (!slot.value) return nullptr;
      if (slot.key == key) return slot.value;
    }
  }

  // Stores value under key; returns what was stored there before (or null).
  T* Set(uint32_t key, T* value) {
    if (!value) return Erase(key);
    if ((m_count + 1) * 2 > m_slots.size()) Rehash(static_cast<uint32_t>(m_slots.size() * 2));
    for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (!slot.value) {
        slot.key = key;
        slot.value = value;
        ++m_count;
        return nullptr;
      }
      if (slot.key == key) {
        T* old = slot.value;
        slot.value = value;
        return old;
      }
    }
  }

  // Removes the entry; returns its value (or null when there was none).
  T* Erase(uint32_t key) {
    uint32_t i = Home(key);
    for (;; i = (i + 1) & m_mask) {
      if (!m_slots[i].value) return nullptr;
      if (m_slots[i].key == key) break;
    }
    T* old = m_slots[i].value;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    uint32_t hole = i;
    for (uint32_t j = (i + 1) & m_mask; m_slots[j].value; j = (j + 1) & m_mask) {
      const uint32_t home = Home(m_slots[j].key);
      const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        m_slots[hole] = m_slots[j];
        hole = j;
      }
    }
    m_slots[hole].value = nullptr;
    --m_count;
    return old;
  }

  // Starts loading the key's home slot, ahead of a Find or Erase soon after.
  void Prefetch(uint32_t key) const { __builtin_prefetch(&m_slots[Home(key)]); }

  uint32_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  void clear() {
    for (Slot& slot : m_slots) slot.value = nullptr;
    m_count = 0;
  }

  // Calls f(key, value) for every entry; f must not change the map.
  template <typename F>
  void ForEach(F f) const {
    for (const Slot& slot : m_slots)
      if (slot.value) f(slot.key, slot.value);
  }

 private:
  struct Slot {
    uint32_t key = 0;
    T* value = nullptr;
  };

  static uint32_t RoundUp(uint32_t n) {
    uint32_t p = 8;
    while (p < n) p <<= 1;
    return p;
  }
  // Names hash well already; the multiply spreads ids that count up by one.
  uint32_t Home(uint32_t key) const { return ((key * 0x9E3779B1u) >> m_shift) & m_mask; }

  void Rehash(uint32_t slots) {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot());
    m_mask = slots - 1;
    uint32_t bits = 0;
    while ((1u << bits) < slots) ++bits;
    m_shift = 32 - bits;
    m_count = 0;
    for (const Slot& slot : old)
      if (slot.value) Set(slot.key, slot.value);
  }

  std::vector<Slot> m_slots;
  uint32_t m_mask = 0;
  uint32_t m_shift = 0;
  uint32_t m_count = 0;
};
