// A map kept as a vector of (key, value) pairs sorted by key; equal keys may
// repeat, the newest first. Cheap to walk and small in memory for the short
// tables of names and ids it holds. A value type; one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

template <typename K, typename V, typename Less = std::less<K>>
class VectorMap {
 public:
  using value_type = std::pair<K, V>;
  using container = std::vector<value_type>;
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
  value_type& at(std::size_t i) { return m_items[i]; }
  const value_type& at(std::size_t i) const { return m_items[i]; }

  // First pair whose key is not less than key.
  iterator lower_bound(const K& key) {
    return std::lower_bound(m_items.begin(), m_items.end(), key, KeyLess{m_less});
  }
  const_iterator lower_bound(const K& key) const {
    return std::lower_bound(m_items.begin(), m_items.end(), key, KeyLess{m_less});
  }

  // The first (most recently inserted) pair with an equal key, or end().
  iterator find(const K& key) {
    iterator it = lower_bound(key);
    return (it != m_items.end() && !m_less(key, it->first)) ? it : m_items.end();
  }
  const_iterator find(const K& key) const {
    const_iterator it = lower_bound(key);
    return (it != m_items.end() && !m_less(key, it->first)) ? it : m_items.end();
  }

  // Never replaces: an equal key is inserted before the older ones.
  iterator insert(const value_type& item) { return m_items.insert(lower_bound(item.first), item); }
  iterator insert(value_type&& item) {
    iterator at = lower_bound(item.first);
    return m_items.insert(at, std::move(item));
  }
  iterator insert(const K& key, const V& value) { return insert(value_type(key, value)); }

  iterator erase(iterator position) { return m_items.erase(position); }
  // Removes the first pair with that key; 1 when one was removed, else 0.
  std::size_t erase(const K& key) {
    iterator it = find(key);
    if (it == m_items.end()) return 0;
    m_items.erase(it);
    return 1;
  }

 private:
  struct KeyLess {
    const Less& less;
    bool operator()(const value_type& item, const K& key) const { return less(item.first, key); }
  };

  container m_items;
  Less m_less;
};
