/*
 * Checks who a notification center calls, and in what order, when observers come and go, even in
 * the middle of a post. Recorders append "tag:name" to a log owned by each test, so the log shows
 * both the receivers and their order. A recorder can also run a callback from inside its
 * notification, which is how the tests change the registrations or post again while a post is
 * still under way.
 */
#include "engine/NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using engine::NotificationCenter;

namespace {

struct Recorder : engine::INotificationObserver {
  Recorder(std::vector<std::string>* log, std::string tag) : log(log), tag(std::move(tag)) {}
  void onNotification(const std::string& name, void* object) override {
    log->push_back(tag + ":" + name);
    // Runs after the log entry is written, so anything a nested post logs comes after this
    // recorder's own line.
    if (then) then();
  }
  std::vector<std::string>* log;
  std::string tag;
  std::function<void()> then;
};

// Catches observers called for other names, out of order, or despite a
// sender filter that does not match.
TEST(NotificationCenterTest, PostsToTheNamedObserversInOrder) {
  NotificationCenter center;
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  int sender = 0, other = 0;
  EXPECT_TRUE(center.addObserver(&a, &a, "event_come_to_background"));
  EXPECT_TRUE(center.addObserver(&b, &b, "WRITE_FILE_ERROR"));
  EXPECT_TRUE(center.addObserver(&c, &c, "event_come_to_background", &sender));
  // The same target and name are already registered, so this is refused and "a" is logged once per
  // post, not twice.
  EXPECT_FALSE(center.addObserver(&a, &a, "event_come_to_background"));

  center.postNotification("event_come_to_background", &other);
  center.postNotification("event_come_to_background", &sender);
  center.postNotification("WRITE_FILE_ERROR");
  // The post from other reaches only a, the post from sender reaches a and then c, and the last
  // reaches b: four entries.
  EXPECT_EQ(log, (std::vector<std::string>{"a:event_come_to_background", "a:event_come_to_background",
                                           "c:event_come_to_background", "b:WRITE_FILE_ERROR"}));
  EXPECT_EQ(center.removeAllObservers(&a), 1);
  EXPECT_FALSE(center.hasObserver(&a, "event_come_to_background"));
}

// Catches a removed observer still being called later in the same post (a
// dangling observer), and additions during a post being called at once.
TEST(NotificationCenterTest, RemovingAndAddingWhilePosting) {
  NotificationCenter center;
  std::vector<std::string> log;
  Recorder first(&log, "first"), second(&log, "second"), late(&log, "late");
  // Only the addresses matter: they are 100 distinct targets sharing one observer, so none counts
  // as a duplicate.
  int lateTargets[100];
  first.then = [&] {
    center.removeObserver(&second, "RESOURCE_COMPILED");
    center.removeObserver(&first, "RESOURCE_COMPILED");
    for (int i = 0; i < 100; ++i) center.addObserver(&lateTargets[i], &late, "RESOURCE_COMPILED");  // forces regrowth
  };
  center.addObserver(&first, &first, "RESOURCE_COMPILED");
  center.addObserver(&second, &second, "RESOURCE_COMPILED");
  center.postNotification("RESOURCE_COMPILED");
  EXPECT_EQ(log, std::vector<std::string>{"first:RESOURCE_COMPILED"});

  log.clear();
  center.postNotification("RESOURCE_COMPILED");
  // Both original observers are gone, and each of the 100 targets added during the first post now
  // gets its call.
  EXPECT_EQ(log.size(), 100u);
  EXPECT_FALSE(center.hasObserver(&first, "RESOURCE_COMPILED"));
}

// Catches a nested post compacting the list under the outer post's feet.
TEST(NotificationCenterTest, NestedPostsStaySafe) {
  NotificationCenter center;
  std::vector<std::string> log;
  Recorder outer(&log, "outer"), inner(&log, "inner"), after(&log, "after");
  outer.then = [&] {
    center.removeObserver(&inner, "event_come_to_foreground");
    center.postNotification("event_come_to_foreground");
  };
  center.addObserver(&outer, &outer, "event_come_to_background");
  center.addObserver(&inner, &inner, "event_come_to_foreground");
  center.addObserver(&after, &after, "event_come_to_background");
  center.postNotification("event_come_to_background");
  // inner is removed before the nested post, so that post logs nothing, and the outer post still
  // goes on to after.
  EXPECT_EQ(log, (std::vector<std::string>{"outer:event_come_to_background", "after:event_come_to_background"}));
}

}  // namespace
