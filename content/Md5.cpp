#include "content/Md5.h"

#include <openssl/evp.h>

#include <cstring>

std::size_t MD5_buffer(unsigned char* digest, const void* data, std::size_t length) {
  // An empty file has no digest in the packer's records: it is stored as zeros.
  if (length == 0) {
    std::memset(digest, 0, 16);
    return 0;
  }
  unsigned int digestLength = 0;
  if (EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr) != 1) std::memset(digest, 0, 16);
  return length;
}

void MD52String(char* out, const unsigned char* digest) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[i * 2] = kHex[digest[i] >> 4];
    out[i * 2 + 1] = kHex[digest[i] & 0xF];
  }
  out[32] = '\0';
}
