// Helpers shared inside the content library only.
#pragma once

#include <cstdint>

namespace content_internal {
// HashString with types 0, 1 and 2 of one text, in a single pass.
void HashPathTriple(const char* text, uint32_t out[3]);
}  // namespace content_internal
