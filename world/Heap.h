// Binary min-heap of the path search's open list, with the tie rules the
// search's results depend on. Owned by AStarFindPath; one thread.
#pragma once

#include <cstring>
#include <memory>
#include <type_traits>

namespace AStar {

// T needs operator< ; items with equal keys keep the order the rules give:
// a pushed item stops below any parent that is not strictly greater, and a
// sinking item follows the smaller child (the left one on a tie) only while
// that child is strictly smaller.
template <typename T>
class Heap {
  static_assert(std::is_trivially_copyable<T>::value, "heap items are copied raw");

 public:
  // Room for this many items before the first doubling.
  static constexpr unsigned kInitialCapacity = 128;

  Heap() : m_items(new T[kInitialCapacity]), m_capacity(kInitialCapacity) {}

  bool Empty() const { return m_size == 0; }
  unsigned Size() const { return m_size; }
  unsigned Capacity() const { return m_capacity; }
  void Clear() { m_size = 0; }

  void Push(const T& item) {
    if (m_size == m_capacity) {
      Grow();
    }
    unsigned i = m_size++;
    while (i > 0) {
      const unsigned parent = (i - 1) / 2;
      if (!(item < m_items[parent])) {
        break;
      }
      m_items[i] = m_items[parent];
      i = parent;
    }
    m_items[i] = item;
  }

  // The caller checks Empty() first.
  T Pop() {
    const T top = m_items[0];
    const T last = m_items[--m_size];
    unsigned i = 0;
    // While both children exist the choice is made without a branch: the
    // open list's order is random, so a branch here mispredicts half the time.
    for (;;) {
      const unsigned left = 2 * i + 1;
      if (left + 1 >= m_size) {
        if (left < m_size && m_items[left] < last) {
          m_items[i] = m_items[left];
          i = left;
        }
        break;
      }
      const unsigned child = left + static_cast<unsigned>(m_items[left + 1] < m_items[left]);
      if (!(m_items[child] < last)) {
        break;
      }
      m_items[i] = m_items[child];
      i = child;
    }
    if (m_size > 0) {
      m_items[i] = last;
    }
    return top;
  }

 private:
  void Grow() {
    std::unique_ptr<T[]> bigger(new T[m_capacity * 2]);
    std::memcpy(bigger.get(), m_items.get(), sizeof(T) * m_size);
    m_items = std::move(bigger);
    m_capacity *= 2;
  }

  std::unique_ptr<T[]> m_items;
  unsigned m_capacity;
  unsigned m_size = 0;
};

}  // namespace AStar
