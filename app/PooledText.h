// Texts handed to scripts and callers that must outlive the call: the frame's
// autorelease pool owns them. GL thread only.
#pragma once

#include <string>

// The pooled copy's characters, valid until the pool next drains.
const char* PooledCopy(std::string text);
