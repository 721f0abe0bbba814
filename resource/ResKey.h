// The key of a resource name in managers and the service: the lower-case
// folding MPQ string hash with hash type 0. Pure; any thread.
#pragma once

unsigned int ResKeyOf(const char* name);
