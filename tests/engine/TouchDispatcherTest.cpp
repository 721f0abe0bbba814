#include "engine/TouchDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<std::string> g_log;

struct Targeted : ITargetedTouchDelegate {
  Targeted(std::string n, bool claim) : name(std::move(n)), claims(claim) {}
  bool onTouchBegan(Touch*) override {
    g_log.push_back(name + ".began");
    if (onBegan) onBegan(this);
    return claims;
  }
  void onTouchMoved(Touch* t) override { g_log.push_back(name + ".moved"); }
  void onTouchEnded(Touch*) override { g_log.push_back(name + ".ended"); }
  std::string name;
  bool claims;
  void (*onBegan)(Targeted*) = nullptr;
  TouchDispatcher* dispatcher = nullptr;
};

struct Standard : IStandardTouchDelegate {
  void onTouchesBegan(const std::vector<Touch*>&) override { g_log.push_back("std.began"); }
  void onTouchesMoved(const std::vector<Touch*>& t) override {
    g_log.push_back("std.moved");
    delta = t[0]->getDelta();
  }
  void onTouchesEnded(const std::vector<Touch*>&) override { g_log.push_back("std.ended"); }
  Point delta;
};

}  // namespace

// Catches priority order reversed, a swallowed touch leaking to later
// delegates, or moves and ends sent to delegates that did not claim.
TEST(TouchDispatcherTest, PriorityClaimAndSwallow) {
  TouchDispatcher d;
  Targeted low("low", true), high("high", true), passer("passer", false);
  Standard standard;
  d.addTargetedDelegate(&low, 10, true);
  d.addTargetedDelegate(&high, -5, false);  // claims but lets the touch go on
  d.addTargetedDelegate(&passer, 0, true);  // swallows only what it claims
  d.addStandardDelegate(&standard, 0);
  g_log.clear();
  d.HandleTouch(TouchPhase::Began, 1, Point(1, 1));
  d.HandleTouch(TouchPhase::Moved, 1, Point(2, 3));
  d.HandleTouch(TouchPhase::Ended, 1, Point(2, 3));
  EXPECT_EQ(g_log, (std::vector<std::string>{"high.began", "passer.began", "low.began", "high.moved", "low.moved",
                                             "high.ended", "low.ended"}));

  // Without the swallowing claimer, standard delegates see the touch.
  d.removeDelegate(&low);
  g_log.clear();
  d.HandleTouch(TouchPhase::Began, 2, Point(5, 5));
  d.HandleTouch(TouchPhase::Moved, 2, Point(8, 9));
  EXPECT_EQ(g_log, (std::vector<std::string>{"high.began", "passer.began", "std.began", "high.moved", "std.moved"}));
  EXPECT_EQ(standard.delta, Point(3, 4));
}

// Catches a dispatcher that crashes or dispatches to a delegate removed by an
// earlier delegate in the same touch, or that serves one added mid-dispatch.
TEST(TouchDispatcherTest, ChangesDuringDispatchApplyAfterIt) {
  TouchDispatcher d;
  Targeted first("first", false), second("second", true), added("added", true);
  first.dispatcher = &d;
  // Plain function pointers cannot capture: use statics for the two peers.
  static Targeted* s_second;
  static Targeted* s_added;
  s_second = &second;
  s_added = &added;
  first.onBegan = [](Targeted* self) {
    self->dispatcher->removeDelegate(static_cast<ITargetedTouchDelegate*>(s_second));
    self->dispatcher->addTargetedDelegate(s_added, -100, true);
  };
  d.addTargetedDelegate(&first, 0, true);
  d.addTargetedDelegate(&second, 1, true);
  g_log.clear();
  d.HandleTouch(TouchPhase::Began, 1, Point());
  EXPECT_EQ(g_log, (std::vector<std::string>{"first.began"}));
  first.onBegan = nullptr;
  g_log.clear();
  d.HandleTouch(TouchPhase::Began, 2, Point());
  EXPECT_EQ(g_log, (std::vector<std::string>{"added.began"}));
}

// Catches keypad messages lost or sent to the wrong handler.
TEST(TouchDispatcherTest, KeypadBackAndMenu) {
  struct Keys : IKeypadDelegate {
    void keyBackClicked() override { ++back; }
    void keyMenuClicked() override { ++menu; }
    int back = 0, menu = 0;
  } keys;
  KeypadDispatcher k;
  EXPECT_FALSE(k.dispatchKeypadMSG(KeypadMSG::BackClicked));
  k.addDelegate(&keys);
  EXPECT_TRUE(k.dispatchKeypadMSG(KeypadMSG::BackClicked));
  k.dispatchKeypadMSG(KeypadMSG::MenuClicked);
  k.dispatchKeypadMSG(KeypadMSG::MenuClicked);
  EXPECT_EQ(keys.back, 1);
  EXPECT_EQ(keys.menu, 2);
}
