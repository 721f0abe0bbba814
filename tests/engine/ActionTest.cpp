#include <gtest/gtest.h>

#include <vector>

#include "engine/ActionInterval.h"
#include "engine/ActionManager.h"
#include "engine/Animation.h"
#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"

using namespace engine;

namespace {

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = Node::create();
    node->retain();
    node->onEnter();
  }
  void TearDown() override {
    node->onExit();
    node->cleanup();
    node->release();
    AutoreleasePool::GetCurrent()->clear();
  }
  // Frames of dt seconds; returns how many ran until the node had no actions.
  int RunUntilIdle(float dt, int limit = 1000) {
    for (int i = 1; i <= limit; ++i) {
      Director::getInstance()->getActionManager()->update(dt);
      if (node->getNumberOfRunningActions() == 0) return i;
    }
    return -1;
  }
  Node* node = nullptr;
};

}  // namespace

// Catches actions ending a frame early or late, or ending short of their
// target value (the last step must land exactly on it).
TEST_F(ActionTest, IntervalActionsFinishOnTimeAtTheirEndValue) {
  node->setPosition(10, 10);
  node->runAction(MoveTo::create(1.0f, Point(110, 60)));
  // The first step starts the clock; 1 s at 0.25 s per frame ends on step 5.
  EXPECT_EQ(RunUntilIdle(0.25f), 5);
  EXPECT_EQ(node->getPosition(), Point(110, 60));

  node->runAction(Spawn::createWithTwoActions(RotateBy::create(0.5f, 90), ScaleTo::create(1.0f, 3.0f)));
  Director::getInstance()->getActionManager()->update(0.0f);
  Director::getInstance()->getActionManager()->update(0.5f);
  EXPECT_FLOAT_EQ(node->getRotation(), 90.0f);
  EXPECT_FLOAT_EQ(node->getScaleX(), 2.0f);
  EXPECT_EQ(RunUntilIdle(0.5f), 1);
  EXPECT_FLOAT_EQ(node->getScaleY(), 3.0f);

  node->setOpacity(255);
  node->runAction(FadeOut::create(0.2f));
  EXPECT_EQ(RunUntilIdle(0.1f), 3);
  EXPECT_EQ(node->getOpacity(), 0);
  node->runAction(TintTo::create(0.2f, 10, 20, 30));
  RunUntilIdle(0.3f);
  EXPECT_EQ(node->getColor(), Color3B(10, 20, 30));
}

// Catches a sequence that skips a step when a long frame jumps past it, a
// call function run twice or never, and repeat counts off by one.
TEST_F(ActionTest, SequenceRepeatAndCallFunc) {
  int calls = 0;
  node->setPosition(0, 0);
  node->runAction(Sequence::create({MoveBy::create(0.5f, Point(10, 0)), CallFunc::create([&calls] { ++calls; }),
                                    DelayTime::create(0.5f), MoveBy::create(0.5f, Point(0, 10))}));
  Director::getInstance()->getActionManager()->update(0.0f);
  Director::getInstance()->getActionManager()->update(0.8f);  // past the move and the call
  EXPECT_EQ(node->getPosition(), Point(10, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(RunUntilIdle(1.0f), 1);
  EXPECT_EQ(node->getPosition(), Point(10, 10));
  EXPECT_EQ(calls, 1);

  node->runAction(Repeat::create(Sequence::createWithTwoActions(DelayTime::create(0.1f), CallFunc::create([&calls] {
                                   ++calls;
                                 })),
                                 3));
  EXPECT_EQ(RunUntilIdle(0.05f), 7);
  EXPECT_EQ(calls, 4);

  // Forever: keeps running, one call per period.
  calls = 0;
  Action* forever = node->runAction(RepeatForever::create(
      Sequence::createWithTwoActions(DelayTime::create(0.1f), CallFunc::create([&calls] { ++calls; }))));
  for (int i = 0; i < 11; ++i) Director::getInstance()->getActionManager()->update(0.1f);
  EXPECT_EQ(calls, 10);
  node->stopAction(forever);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// Catches a manager that steps paused targets, or crashes when an action
// stops its own node's actions from inside a step.
TEST_F(ActionTest, PauseAndStopFromInsideAStep) {
  node->runAction(MoveBy::create(1.0f, Point(100, 0)));
  node->pauseSchedulerAndActions();
  Director::getInstance()->getActionManager()->update(0.0f);
  Director::getInstance()->getActionManager()->update(0.5f);
  EXPECT_EQ(node->getPositionX(), 0.0f);
  node->resumeSchedulerAndActions();
  Node* n = node;
  node->runAction(CallFunc::create([n] { n->stopAllActions(); }));
  Director::getInstance()->getActionManager()->update(0.0f);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// Catches frame animations showing frames at the wrong times or not ending on
// the last frame.
TEST_F(ActionTest, AnimateShowsFramesOnSchedule) {
  // Frames only need the texture object, not its pixels.
  Texture2D* tex = new Texture2D();
  std::vector<SpriteFrame*> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(SpriteFrame::createWithTexture(tex, Rect(static_cast<float>(i), 0, 1, 1)));
  Sprite* sprite = Sprite::createWithSpriteFrame(frames[0]);
  sprite->onEnter();
  sprite->runAction(Animate::create(Animation::createWithSpriteFrames(frames, 0.1f)));
  ActionManager* am = Director::getInstance()->getActionManager();
  am->update(0.0f);
  EXPECT_EQ(sprite->getSpriteFrame(), frames[0]);
  am->update(0.15f);
  EXPECT_EQ(sprite->getSpriteFrame(), frames[1]);
  am->update(0.1f);
  EXPECT_EQ(sprite->getSpriteFrame(), frames[2]);
  am->update(0.2f);
  EXPECT_EQ(sprite->getSpriteFrame(), frames[3]);
  EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
  sprite->onExit();
  sprite->cleanup();
  tex->release();
}
