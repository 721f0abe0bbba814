/*
 * Turns the pass phrase into the key with the upper-casing type 0 hash, so letter case makes no
 * difference.
 */
#include "content/ContentKey.h"

#include "content/CryptoTool.h"

#ifndef GAMECORE_CONTENT_PASSPHRASE
#error "GAMECORE_CONTENT_PASSPHRASE must be set by the build (it must match the packer's)"
#endif

uint32_t GetContentKey() {
  static const uint32_t key = CryptoTool::HashString(0, GAMECORE_CONTENT_PASSPHRASE);
  return key;
}
