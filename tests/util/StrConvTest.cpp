#include "util/StrConv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Catches the prefix rules of parseBool (case, the digit forms, falling back to
// the default) and a null text being read.
TEST(StrConvTest, ParseBool) {
  struct Case {
    const char* text;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"Yes please", false, true}, {"TRUE", false, true}, {"1", false, true},     {"10", false, true},
      {"no", true, false},         {"False", true, false}, {"0", true, false},    {"maybe", true, true},
      {"maybe", false, false},     {"", true, true},       {nullptr, true, true}, {" yes", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, StrConv::parseBool(c.text, c.defaultValue)) << (c.text ? c.text : "(null)");
  }
}

// Catches numbers read with the wrong format and defaults not returned for
// unreadable or missing text.
TEST(StrConvTest, ParseNumbers) {
  EXPECT_EQ(-42, StrConv::parseInt("-42abc", 7));
  EXPECT_EQ(7, StrConv::parseInt("abc", 7));
  EXPECT_EQ(7, StrConv::parseInt(nullptr, 7));
  EXPECT_EQ(4000000000u, StrConv::parseUnsignedInt("4000000000", 1));
  EXPECT_EQ(1u, StrConv::parseUnsignedInt("", 1));
  EXPECT_FLOAT_EQ(2.5f, StrConv::parseReal(" 2.5", 1.0f));
  EXPECT_FLOAT_EQ(1.0f, StrConv::parseReal("x2.5", 1.0f));
}

// Catches overloads sharing one buffer (a result overwritten by another
// overload), a missing terminator on a long text copy and a wrong format.
TEST(StrConvTest, ToStringBuffersPerOverload) {
  const char* f = StrConv::toString(1.5f);
  const char* i = StrConv::toString(-3);
  const char* u = StrConv::toString(3000000000u);
  const char* b = StrConv::toString(true, true);
  EXPECT_STREQ("1.500000", f);
  EXPECT_STREQ("-3", i);
  EXPECT_STREQ("3000000000", u);
  EXPECT_STREQ("yes", b);
  EXPECT_STREQ("false", StrConv::toString(false));

  const std::string longText(100, 'z');
  EXPECT_EQ(std::string(64, 'z'), StrConv::toString(longText.c_str()));
  EXPECT_STREQ("", StrConv::toString(static_cast<const char*>(nullptr)));
  EXPECT_STREQ("1.500000", f);
}

}  // namespace
