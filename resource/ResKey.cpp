#include "resource/ResKey.h"

#include <mutex>

// The content store's hashString is not linked in yet; this is the same hash
// (MPQ crypt table, letters folded to lower case), block 0 only.
namespace {

unsigned int g_table[0x100];
std::once_flag g_tableOnce;

void BuildTable() {
  unsigned int seed = 0x00100001;
  for (unsigned int index = 0; index < 0x100; ++index) {
    // Only the first of the five interleaved blocks is needed for type 0, but
    // the generator has to run through all of them to stay in step.
    for (unsigned int block = 0; block < 5; ++block) {
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const unsigned int high = (seed & 0xFFFF) << 16;
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const unsigned int low = seed & 0xFFFF;
      if (block == 0) g_table[index] = high | low;
    }
  }
}

}  // namespace

unsigned int ResKeyOf(const char* name) {
  std::call_once(g_tableOnce, BuildTable);
  unsigned int seed1 = 0x7FED7FED;
  unsigned int seed2 = 0xEEEEEEEE;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p) {
    unsigned int c = *p;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    seed1 = g_table[c] ^ (seed1 + seed2);
    seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
  }
  return seed1;
}
