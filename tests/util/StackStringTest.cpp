#include "util/StackString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Catches an off-by-one at the inline/heap boundary and a heap block that is
// dropped (or leaked) when a shorter text is assigned afterwards.
TEST(StackStringTest, MovesToHeapPastInlineCapacityAndKeepsTheBlock) {
  const std::string s63(63, 'a'), s64(64, 'b'), s100(100, 'c');
  StackString<64> s(s63.c_str());
  EXPECT_TRUE(s.IsInline());
  EXPECT_EQ(63u, s.capacity());

  s = s64.c_str();
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ(64u, s.capacity());
  EXPECT_EQ(s64, s.c_str());

  s = "short";
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ(64u, s.capacity());
  EXPECT_STREQ("short", s.c_str());
  EXPECT_EQ(5u, s.length());

  s = s100.c_str();
  EXPECT_EQ(100u, s.capacity());
  EXPECT_EQ(s100, s.c_str());
}

// Catches freeing the old block before copying from it when the source lies in
// the string itself, and concatenation that forgets to grow.
TEST(StackStringTest, SelfAssignmentAndConcatenation) {
  const std::string long70(70, 'x');
  StackString<64> s(long70.c_str());
  s.assign(s.c_str() + 10);
  EXPECT_EQ(std::string(60, 'x'), s.c_str());

  StackString<64> path("ter_sprite_");
  path += "12345";
  EXPECT_STREQ("ter_sprite_12345", path.c_str());
  EXPECT_TRUE(path.IsInline());
  for (int i = 0; i < 10; ++i) path += "abcdefgh";
  EXPECT_EQ(16u + 80u, path.length());
  EXPECT_FALSE(path.IsInline());
  std::string expected = "ter_sprite_12345";
  for (int i = 0; i < 10; ++i) expected += "abcdefgh";
  EXPECT_EQ(expected, path.c_str());

  StackString<64> copy(path);
  EXPECT_TRUE(copy == path);
  EXPECT_NE(copy.c_str(), path.c_str());

  StackString<64> joined = StackString<64>("a") + "b";
  EXPECT_STREQ("ab", joined.c_str());
}

// Catches an ordering that is not byte-wise (signed chars, length first...).
TEST(StackStringTest, OrdersByteWise) {
  EXPECT_TRUE(StackString<64>("Abc") < StackString<64>("abc"));
  EXPECT_TRUE(StackString<64>("ab") < StackString<64>("abc"));
  EXPECT_FALSE(StackString<64>("abc") < StackString<64>("abc"));
  EXPECT_TRUE(StackString<64>("") < StackString<64>("a"));
  StackString<64> nullText(nullptr);
  EXPECT_TRUE(nullText.empty());
  EXPECT_STREQ("", nullText.c_str());
}

}  // namespace
