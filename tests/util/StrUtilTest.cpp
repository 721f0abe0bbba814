#include "util/StrUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Catches empty pieces from runs of delimiters, a wrong cut for maxSplits and
// delimiter runs lost or misplaced when they are preserved.
TEST(StrUtilTest, Split) {
  struct Case {
    const char* text;
    const char* delimiters;
    unsigned maxSplits;
    bool preserve;
    Pieces expected;
  } cases[] = {
      {"a,,b", ",", 0, false, {"a", "b"}},
      {"a,,b", ",", 1, false, {"a", "b"}},
      {"a,,b,c", ",", 1, false, {"a", "b,c"}},
      {"a,b;c", ",;", 0, false, {"a", "b", "c"}},
      {",,a,b,,", ",", 0, false, {"a", "b"}},
      {"", ",", 0, false, {}},
      {",,,", ",", 0, false, {}},
      {"abc", ",", 0, false, {"abc"}},
      {"a b\tc", "\t\n ", 2, false, {"a", "b", "c"}},
      {"a,;b,c", ",;", 0, true, {"a", ",;", "b", ",", "c"}},
      {"a,,b,", ",", 0, true, {"a", ",,", "b", ","}},
      {"a,,b,c", ",", 1, true, {"a", ",,", "b,c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, StrUtil::split(c.text, c.delimiters, c.maxSplits, c.preserve))
        << "'" << c.text << "' max " << c.maxSplits << " preserve " << c.preserve;
  }
}

// Catches lower-casing of the pattern (it must stay as given) and the empty or
// too long pattern cases.
TEST(StrUtilTest, StartsWith) {
  EXPECT_TRUE(StrUtil::startsWith("Assets/ui.xml", "assets/", true));
  EXPECT_FALSE(StrUtil::startsWith("Assets/ui.xml", "assets/", false));
  EXPECT_FALSE(StrUtil::startsWith("assets/ui.xml", "Assets/", true));
  EXPECT_FALSE(StrUtil::startsWith("abc", "", true));
  EXPECT_FALSE(StrUtil::startsWith("ab", "abc", false));
  EXPECT_TRUE(StrUtil::startsWith("abc", "abc", false));
  EXPECT_TRUE(StrUtil::endsWith("Map.PNG", ".png", true));
}

// Catches case changes touching non-letter bytes and trims that eat inner text.
TEST(StrUtilTest, CaseAndTrim) {
  std::string s = "Ab1_\xC4Z";
  StrUtil::toLowerCase(s);
  EXPECT_EQ("ab1_\xC4z", s);
  StrUtil::toUpperCase(s);
  EXPECT_EQ("AB1_\xC4Z", s);

  std::string t = " \t a b \r\n";
  StrUtil::trim(t, true, false);
  EXPECT_EQ("a b \r\n", t);
  StrUtil::trim(t);
  EXPECT_EQ("a b", t);
  std::string blank = "   ";
  StrUtil::trim(blank);
  EXPECT_EQ(StrUtil::BLANK, blank);
}

}  // namespace
