// MD5 helpers for downloaded and packed files: a digest of a buffer and its
// 32-digit lower-case text. Stateless; any thread.
#pragma once

#include <cstddef>

// Fills the 16-byte digest (all zero for an empty buffer); returns length.
std::size_t MD5_buffer(unsigned char* digest, const void* data, std::size_t length);
// Writes 32 lower-case hex digits and a terminating zero (33 bytes) into out.
void MD52String(char* out, const unsigned char* digest);
