// The one cipher key of every enciphered content record, derived from the
// build's content pass phrase. Computed once per process; any thread.
#pragma once

#include <cstdint>

uint32_t GetContentKey();
