// The MPQ crypt table, string hash and block cipher that key and protect the
// content store, plus the case-folding name hash used everywhere else.
// Static and stateless once the table is built; safe from any thread.
#pragma once

#include <cstdint>

class CryptoTool {
 public:
  // Number of words in the table: five blocks of 0x100.
  static constexpr unsigned kCryptTableWords = 0x500;

  // The process-wide table, built once on first call.
  static const uint32_t* GetCryptTable();

  // MPQ string hash over text (letters folded to upper case) with table block
  // `type` (0..4).
  static uint32_t HashString(unsigned type, const char* text);

  // Transform floor(size / 4) little-endian words in place; the tail bytes
  // stay as they are. There is no integrity check: a wrong key gives garbage.
  static void EncryptDataAsWow(void* data, unsigned size, unsigned key);
  static void DecryptDataAsWow(void* data, unsigned size, unsigned key);
};

// Deciphering in pieces: feed the words of one enciphered body in order,
// each piece a multiple of 4 bytes except possibly the last. Lets a reader
// decipher through a small window instead of copying the whole body first.
class WowDecipherStream {
 public:
  explicit WowDecipherStream(unsigned key);
  // Deciphers src into dst (which may equal src); size bytes.
  void Process(const void* src, void* dst, unsigned size);

 private:
  uint32_t m_key;
  uint32_t m_seed;
};

// The same hash as CryptoTool::HashString but with letters folded to lower
// case: the key of named things (resources, animations, properties, styles).
uint32_t hashString(const char* text, unsigned type);
