// String helpers: splitting, trimming, case and prefix tests on std::string.
// Static functions without state; safe from any thread.
#pragma once

#include <string>
#include <vector>

class StrUtil {
 public:
  // The shared empty text, returned wherever a function has no text to give.
  static const std::string BLANK;

  // False for an empty pattern or one longer than the text. With lowerCase the
  // text's first part is lower-cased before comparing; the pattern is not.
  static bool startsWith(const std::string& text, const std::string& pattern, bool lowerCase = true);
  static bool endsWith(const std::string& text, const std::string& pattern, bool lowerCase = true);

  // In place, byte by byte (ASCII letters only).
  static void toLowerCase(std::string& text);
  static void toUpperCase(std::string& text);

  // Removes spaces, tabs and line breaks from the chosen ends.
  static void trim(std::string& text, bool left = true, bool right = true);

  // Splits at any of the delimiter characters; a run of delimiters is one split
  // point and no empty pieces are made. With maxSplits > 0, after that many
  // pieces the rest (from the next non-delimiter) is the last piece. With
  // preserveDelimiters each run of delimiters follows the piece before it as a
  // piece of its own.
  static std::vector<std::string> split(const std::string& text, const std::string& delimiters = "\t\n ",
                                        unsigned maxSplits = 0, bool preserveDelimiters = false);
};
