#include "util/VectorMap.h"
#include "util/VectorSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/StackString.h"

namespace {

// Catches an insert that replaces equal keys or puts the new one after the
// older ones (find must return the most recent), and a find that matches the
// next larger key.
TEST(VectorMapTest, EqualKeysRepeatNewestFirst) {
  VectorMap<int, const char*> map;
  map.insert(3, "three");
  map.insert(1, "one");
  map.insert(2, "two-old");
  map.insert(2, "two-new");

  std::vector<int> keys;
  for (const auto& item : map) keys.push_back(item.first);
  EXPECT_EQ((std::vector<int>{1, 2, 2, 3}), keys);
  ASSERT_NE(map.end(), map.find(2));
  EXPECT_STREQ("two-new", map.find(2)->second);
  EXPECT_EQ(map.end(), map.find(0));
  EXPECT_EQ(map.end(), map.find(4));
  EXPECT_EQ(map.begin() + 3, map.lower_bound(3));

  map.erase(map.find(2));
  EXPECT_STREQ("two-old", map.find(2)->second);
  EXPECT_EQ(1u, map.erase(2));
  EXPECT_EQ(0u, map.erase(2));
  EXPECT_EQ(2u, map.size());
}

// Catches a map keyed by names that compares pointers instead of text.
TEST(VectorMapTest, StackStringKeysCompareByText) {
  VectorMap<StackString<64>, int> map;
  const char* names[] = {"label", "button", "Image", "edit"};
  for (int i = 0; i < 4; ++i) map.insert(StackString<64>(names[i]), i);
  std::string joined;
  for (const auto& item : map) joined += std::string(item.first.c_str()) + ",";
  EXPECT_EQ("Image,button,edit,label,", joined);
  char lookup[16] = "edit";
  ASSERT_NE(map.end(), map.find(StackString<64>(lookup)));
  EXPECT_EQ(3, map.find(StackString<64>(lookup))->second);
}

// Catches a set erase that reports success for a missing value or removes the
// wrong neighbour.
TEST(VectorSetTest, InsertFindErase) {
  VectorSet<unsigned> set;
  for (unsigned v : {9u, 4u, 7u, 4u}) set.insert(v);
  EXPECT_EQ((std::vector<unsigned>{4, 4, 7, 9}), std::vector<unsigned>(set.begin(), set.end()));
  EXPECT_NE(set.end(), set.find(7));
  EXPECT_EQ(set.end(), set.find(8));
  EXPECT_EQ(0u, set.erase(8u));
  EXPECT_EQ(1u, set.erase(7u));
  EXPECT_EQ((std::vector<unsigned>{4, 4, 9}), std::vector<unsigned>(set.begin(), set.end()));
}

}  // namespace
