// The resource worker's queue of waiting requests: highest priority first and,
// among equal priorities, first queued first. One FIFO chain per priority
// value, linked through the requests, so queueing and taking are constant time
// and allocate nothing. Guarded by the service's queue lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/ResRequest.h"

class ResPendingQueue {
 public:
  void Push(ResRequest* request) {
    const unsigned p = request->priority;
    request->next = nullptr;
    if (m_tail[p]) {
      m_tail[p]->next = request;
    } else {
      m_head[p] = request;
      m_used[p >> 6] |= uint64_t{1} << (p & 63);
    }
    m_tail[p] = request;
    ++m_count;
  }

  // Null when empty.
  ResRequest* PopHighest() {
    for (int word = kWords - 1; word >= 0; --word) {
      if (!m_used[word]) continue;
      const unsigned p = static_cast<unsigned>(word) * 64 + 63 - static_cast<unsigned>(__builtin_clzll(m_used[word]));
      ResRequest* request = m_head[p];
      m_head[p] = request->next;
      if (!m_head[p]) {
        m_tail[p] = nullptr;
        m_used[word] &= ~(uint64_t{1} << (p & 63));
      }
      request->next = nullptr;
      --m_count;
      return request;
    }
    return nullptr;
  }

  template <typename F>
  void ForEach(F f) const {
    for (unsigned p = 0; p < kPriorities; ++p)
      for (ResRequest* r = m_head[p]; r; r = r->next) f(r);
  }

  void Clear() {
    for (unsigned p = 0; p < kPriorities; ++p) m_head[p] = m_tail[p] = nullptr;
    for (uint64_t& word : m_used) word = 0;
    m_count = 0;
  }

  bool empty() const { return m_count == 0; }
  std::size_t size() const { return m_count; }

 private:
  static constexpr unsigned kPriorities = 256;  // every value of the 8-bit priority
  static constexpr int kWords = kPriorities / 64;

  ResRequest* m_head[kPriorities] = {nullptr};
  ResRequest* m_tail[kPriorities] = {nullptr};
  uint64_t m_used[kWords] = {0};
  std::size_t m_count = 0;
};
