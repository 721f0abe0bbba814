/*
 * Tests, recases, trims and splits strings byte by byte. The prefix, suffix and split functions
 * leave their arguments alone and return a result, while the case and trim functions rewrite the
 * caller's string.
 */
#include "util/StrUtil.h"

#include <cctype>

const std::string StrUtil::BLANK;

namespace {

// tolower takes only unsigned char values or EOF, so a negative char must be cast first.
char LowerByte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char UpperByte(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// With lowerCase only the text is folded, so "Hello" starts with "he" but not with "He".
bool StrUtil::startsWith(const std::string& text, const std::string& pattern, bool lowerCase) {
  if (pattern.empty() || pattern.size() > text.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = lowerCase ? LowerByte(text[i]) : text[i];
    if (c != pattern[i]) return false;
  }
  return true;
}

bool StrUtil::endsWith(const std::string& text, const std::string& pattern, bool lowerCase) {
  if (pattern.empty() || pattern.size() > text.size()) return false;
  const std::size_t offset = text.size() - pattern.size();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = lowerCase ? LowerByte(text[offset + i]) : text[offset + i];
    if (c != pattern[i]) return false;
  }
  return true;
}

void StrUtil::toLowerCase(std::string& text) {
  for (char& c : text) c = LowerByte(c);
}

void StrUtil::toUpperCase(std::string& text) {
  for (char& c : text) c = UpperByte(c);
}

void StrUtil::trim(std::string& text, bool left, bool right) {
  static const char kSpace[] = " \t\r\n";
  if (right) {
    const std::size_t last = text.find_last_not_of(kSpace);
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
  // On text that is all blanks the search gives npos, which as a count erases everything.
  if (left) text.erase(0, text.find_first_not_of(kSpace));
}

std::vector<std::string> StrUtil::split(const std::string& text, const std::string& delimiters, unsigned maxSplits,
                                        bool preserveDelimiters) {
  std::vector<std::string> pieces;
  std::size_t start = text.find_first_not_of(delimiters);
  unsigned count = 0;
  while (start != std::string::npos) {
    // With maxSplits 1, "a b  c" gives "a" and "b  c": the rest is taken whole, its own delimiters
    // included.
    if (maxSplits != 0 && count == maxSplits) {
      pieces.push_back(text.substr(start));
      break;
    }
    const std::size_t end = text.find_first_of(delimiters, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    ++count;
    if (end == std::string::npos) break;
    const std::size_t next = text.find_first_not_of(delimiters, end);
    if (preserveDelimiters) {
      // Splitting "a, b" at ", " gives "a", ", " and "b"; a run before the first piece was skipped
      // and is not kept.
      pieces.push_back(text.substr(end, next == std::string::npos ? std::string::npos : next - end));
    }
    start = next;
  }
  return pieces;
}
