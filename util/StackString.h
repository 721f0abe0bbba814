// A short text stored inline (up to N - 1 characters), moving to one heap block
// beyond that; used for names and paths with N = 64 and 256. A plain value type
// owned by whoever holds it; no locking, one thread at a time.
#pragma once

#include <cstring>

// m_data points either at m_inline or at a heap block that this object owns. m_capacity counts the
// characters that fit without the final zero, and the text is kept zero-terminated. Growth happens
// only in assign and append, which the other writing methods go through.
template <unsigned N>
class StackString {
  static_assert(N >= 2, "StackString needs room for at least one character");

 public:
  StackString() { m_inline[0] = '\0'; }
  StackString(const char* text) { assign(text); }  // NOLINT: implicit like a string literal
  StackString(const char* text, unsigned length) { assign(text, length); }
  // The member initializers have already pointed m_data at this object's own buffer, so assign
  // copies the text and the heap block is not shared.
  StackString(const StackString& other) { assign(other.m_data, other.m_length); }
  template <unsigned M>
  StackString(const StackString<M>& other) {  // NOLINT
    assign(other.c_str(), other.length());
  }
  ~StackString() { FreeHeap(); }

  StackString& operator=(const StackString& other) {
    if (this != &other) assign(other.m_data, other.m_length);
    return *this;
  }
  StackString& operator=(const char* text) {
    assign(text);
    return *this;
  }

  void assign(const char* text) { assign(text, text ? static_cast<unsigned>(std::strlen(text)) : 0u); }

  // The text may point into this string's own storage.
  void assign(const char* text, unsigned length) {
    // A null pointer means an empty text, whatever length was passed.
    if (!text) length = 0;
    if (length > m_capacity) {
      char* target = m_inline;
      unsigned capacity = N - 1;
      if (length + 1 > N) {
        // One byte more for the zero: with N = 64, 63 characters stay inline and 64 take a block
        // of 65 bytes.
        target = new char[length + 1];
        capacity = length;
      }
      // The source may be the old heap block: copy before letting it go.
      std::memcpy(target, text, length);
      if (m_data != m_inline) delete[] m_data;
      m_data = target;
      m_capacity = capacity;
    } else if (length) {
      // memmove, because source and target overlap when a string is assigned its own tail.
      std::memmove(m_data, text, length);
    }
    m_length = length;
    m_data[m_length] = '\0';
  }

  StackString& append(const char* text, unsigned length) {
    if (!text || !length) return *this;
    const unsigned total = m_length + length;
    if (total > m_capacity) {
      // Sized exactly: with N = 64, 60 characters plus 10 give a 71-byte block and a capacity of
      // 70. Both copies come before the delete, since text may lie in the old block.
      char* target = new char[total + 1];
      std::memcpy(target, m_data, m_length);
      std::memcpy(target + m_length, text, length);
      if (m_data != m_inline) delete[] m_data;
      m_data = target;
      m_capacity = total;
    } else {
      std::memmove(m_data + m_length, text, length);
    }
    m_length = total;
    m_data[m_length] = '\0';
    return *this;
  }
  StackString& operator+=(const char* text) {
    return append(text, text ? static_cast<unsigned>(std::strlen(text)) : 0u);
  }
  template <unsigned M>
  StackString& operator+=(const StackString<M>& other) {
    return append(other.c_str(), other.length());
  }
  StackString& operator+=(char c) { return append(&c, 1); }

  friend StackString operator+(const StackString& left, const char* right) {
    StackString joined(left);
    joined += right;
    return joined;
  }

  const char* c_str() const { return m_data; }
  unsigned length() const { return m_length; }
  unsigned size() const { return m_length; }
  unsigned capacity() const { return m_capacity; }
  bool empty() const { return m_length == 0; }
  bool IsInline() const { return m_data == m_inline; }
  char operator[](unsigned i) const { return m_data[i]; }

  // Keeps a heap block and its capacity for reuse.
  void clear() {
    m_length = 0;
    m_data[0] = '\0';
  }

  // Compares bytes up to the first zero; null counts as an empty text.
  int compare(const char* other) const { return std::strcmp(m_data, other ? other : ""); }
  friend bool operator<(const StackString& a, const StackString& b) { return a.compare(b.m_data) < 0; }
  friend bool operator==(const StackString& a, const StackString& b) {
    // The length test also separates texts that differ only after an embedded zero, which strcmp
    // cannot see.
    return a.m_length == b.m_length && a.compare(b.m_data) == 0;
  }
  friend bool operator!=(const StackString& a, const StackString& b) { return !(a == b); }
  friend bool operator==(const StackString& a, const char* b) { return a.compare(b) == 0; }
  friend bool operator!=(const StackString& a, const char* b) { return a.compare(b) != 0; }

 private:
  void FreeHeap() {
    if (m_data != m_inline) delete[] m_data;
    m_data = m_inline;
    m_capacity = N - 1;
  }

  unsigned m_length = 0;
  char* m_data = m_inline;
  unsigned m_capacity = N - 1;
  char m_inline[N];
};
