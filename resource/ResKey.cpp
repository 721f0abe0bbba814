/*
 * Hashes a resource name into its key, taking null as the empty name.
 */
#include "resource/ResKey.h"

#include "content/CryptoTool.h"

unsigned int ResKeyOf(const char* name) { return hashString(name ? name : "", 0); }
