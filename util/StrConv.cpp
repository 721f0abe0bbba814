/*
 * Converts numbers, flags and text to C strings and back. Each toString overload writes into its
 * own static buffer and returns a pointer to it, so a result lasts only until the same overload
 * runs again, and threads must not share an overload without a lock. The parse functions return
 * the caller's default when the text is null or does not begin with a usable value.
 */
#include "util/StrConv.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Longest text any of the number formats produces here ("%f" of FLT_MAX is
// 46 characters), with room to spare.
constexpr unsigned kConvBufferBytes = 64;
// The text copy keeps 64 characters, so it needs one more byte for the zero.
constexpr unsigned kTextCopyChars = 64;

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

const char* StrConv::toString(float value) {
  static char buffer[kConvBufferBytes];
  // %f prints six decimals: 1.5 becomes "1.500000".
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  return buffer;
}

const char* StrConv::toString(int value) {
  static char buffer[kConvBufferBytes];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

const char* StrConv::toString(unsigned int value) {
  static char buffer[kConvBufferBytes];
  std::snprintf(buffer, sizeof buffer, "%u", value);
  return buffer;
}

const char* StrConv::toString(const char* text) {
  static char buffer[kTextCopyChars + 1];
  buffer[0] = '\0';
  if (text) {
    std::strncpy(buffer, text, kTextCopyChars);
    // strncpy writes no zero when the text has 64 characters or more.
    buffer[kTextCopyChars] = '\0';
  }
  return buffer;
}

const char* StrConv::toString(bool value, bool yesNo) {
  static char buffer[kConvBufferBytes];
  std::snprintf(buffer, sizeof buffer, "%s", yesNo ? (value ? "yes" : "no") : (value ? "true" : "false"));
  return buffer;
}

float StrConv::parseReal(const char* text, float defaultValue) {
  float value = 0.0f;
  // Leading blanks are skipped and trailing text is ignored: " 2.5x" gives 2.5.
  return (text && std::sscanf(text, "%f", &value) == 1) ? value : defaultValue;
}

int StrConv::parseInt(const char* text, int defaultValue) {
  int value = 0;
  return (text && std::sscanf(text, "%d", &value) == 1) ? value : defaultValue;
}

unsigned int StrConv::parseUnsignedInt(const char* text, unsigned int defaultValue) {
  unsigned int value = 0;
  return (text && std::sscanf(text, "%u", &value) == 1) ? value : defaultValue;
}

bool StrConv::parseBool(const char* text, bool defaultValue) {
  if (!text) return defaultValue;
  // Only the beginning counts: "10" is true and "none" is false, while "on" matches nothing and
  // gives the default.
  if (StartsWithNoCase(text, "true") || StartsWithNoCase(text, "yes") || StartsWithNoCase(text, "1")) return true;
  if (StartsWithNoCase(text, "false") || StartsWithNoCase(text, "no") || StartsWithNoCase(text, "0")) return false;
  return defaultValue;
}
