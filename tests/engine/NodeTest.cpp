#include <gtest/gtest.h>

#include "engine/Node.h"

using namespace engine;

namespace {

class NodeTest : public ::testing::Test {
 protected:
  void TearDown() override { AutoreleasePool::GetCurrent()->clear(); }
};

}  // namespace

// Catches the rarely used fields (kept apart from the node) reading garbage
// before they are set, or not going back to their defaults when cleared.
TEST_F(NodeTest, NameUserDataAndBoundBoxDefaultsAndRoundTrip) {
  Node* n = Node::create();
  EXPECT_EQ(n->getName(), "");
  EXPECT_EQ(n->getUserObject(), nullptr);
  EXPECT_EQ(n->getUserData(), nullptr);
  EXPECT_FALSE(n->hasCustomBoundBox());
  EXPECT_EQ(n->getCustomBoundBox(), Rect());

  int tag = 0;
  n->setName("hero");
  n->setUserData(&tag);
  EXPECT_EQ(n->getName(), "hero");
  EXPECT_EQ(n->getUserData(), &tag);
  n->setName("");
  n->setUserData(nullptr);
  EXPECT_EQ(n->getName(), "");
  EXPECT_EQ(n->getUserData(), nullptr);

  n->setAnchorPoint(Point(0, 0));
  n->setContentSize(Size(10, 10));
  n->setPosition(100, 100);
  EXPECT_EQ(n->getBoundingBox(), Rect(100, 100, 10, 10));
  n->setCustomBoundBox(Rect(-5, -5, 20, 30));
  EXPECT_TRUE(n->hasCustomBoundBox());
  EXPECT_EQ(n->getBoundingBox(), Rect(95, 95, 20, 30));
  n->clearCustomBoundBox();
  EXPECT_FALSE(n->hasCustomBoundBox());
  EXPECT_EQ(n->getBoundingBox(), Rect(100, 100, 10, 10));
}

// Catches a user object that is not retained, not released when replaced or
// cleared, or leaked when its node goes away.
TEST_F(NodeTest, UserObjectHoldsOneReference) {
  Node* object = Node::create();
  object->retain();
  Node* a = Node::create();
  a->retain();
  AutoreleasePool::GetCurrent()->clear();
  const unsigned base = object->getReferenceCount();
  a->setUserObject(object);
  EXPECT_EQ(object->getReferenceCount(), base + 1);
  a->setUserObject(object);
  EXPECT_EQ(object->getReferenceCount(), base + 1);
  a->setUserObject(nullptr);
  EXPECT_EQ(object->getReferenceCount(), base);
  a->setUserObject(object);
  a->release();
  EXPECT_EQ(object->getReferenceCount(), base);
  object->release();
}
