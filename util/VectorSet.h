// A set kept as a sorted vector with binary search; equal values may repeat,
// the newest first. A value type; one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Lookups are binary searches, so the values must stay sorted by Less: a change made through a
// mutable iterator must not alter a value's place in the order.
template <typename T, typename Less = std::less<T>>
class VectorSet {
 public:
  using container = std::vector<T>;
  using iterator = typename container::iterator;
  using const_iterator = typename container::const_iterator;

  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }
  std::size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  void clear() { m_items.clear(); }
  void reserve(std::size_t n) { m_items.reserve(n); }
  // Not range-checked, unlike std::vector::at: i must be below size().
  const T& at(std::size_t i) const { return m_items[i]; }

  iterator lower_bound(const T& value) { return std::lower_bound(m_items.begin(), m_items.end(), value, m_less); }
  const_iterator lower_bound(const T& value) const {
    return std::lower_bound(m_items.begin(), m_items.end(), value, m_less);
  }
  // lower_bound gives the first value not less than the one sought, and the second test rules out
  // a greater one: in {2, 4, 7}, 5 lands on 7 and gives end().
  iterator find(const T& value) {
    iterator it = lower_bound(value);
    return (it != m_items.end() && !m_less(value, *it)) ? it : m_items.end();
  }
  const_iterator find(const T& value) const {
    const_iterator it = lower_bound(value);
    return (it != m_items.end() && !m_less(value, *it)) ? it : m_items.end();
  }

  // Inserting at the lower bound puts the value before older equal ones. Iterators taken before
  // the call must not be used after it.
  iterator insert(const T& value) { return m_items.insert(lower_bound(value), value); }

  iterator erase(iterator position) { return m_items.erase(position); }
  // 1 when a value was removed, else 0.
  std::size_t erase(const T& value) {
    // Only the first of several equal values goes.
    iterator it = find(value);
    if (it == m_items.end()) return 0;
    m_items.erase(it);
    return 1;
  }

 private:
  container m_items;
  Less m_less;
};
