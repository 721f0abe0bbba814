// Number and text conversion. The toString results live in one static buffer
// per overload, valid until that overload is called again, so they are for the
// GL thread (or one thread at a time) and must be copied if kept.
#pragma once

class StrConv {
 public:
  static const char* toString(float value);         // "%f"
  static const char* toString(int value);           // "%d"
  static const char* toString(unsigned int value);  // "%u"
  // A copy of at most 64 characters of text; empty for null.
  static const char* toString(const char* text);
  static const char* toString(bool value, bool yesNo = false);

  // Each returns the default when the text is null or nothing can be read.
  static float parseReal(const char* text, float defaultValue = 0.0f);
  static int parseInt(const char* text, int defaultValue = 0);
  static unsigned int parseUnsignedInt(const char* text, unsigned int defaultValue = 0);
  // "true", "yes", "1" at the start (any case) are true; "false", "no", "0" false.
  static bool parseBool(const char* text, bool defaultValue = false);
};
