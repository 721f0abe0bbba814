// Notifications by name ("event_come_to_foreground", "event_come_to_background",
// "WRITE_FILE_ERROR", "RESOURCE_COMPILED", ...): observers register a target
// and a callback for a name, posters send a name and an optional object.
// One per process; GL thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class INotificationObserver {
 public:
  virtual ~INotificationObserver() = default;
  virtual void onNotification(const std::string& name, void* object) = 0;
};

class NotificationCenter {
 public:
  static NotificationCenter* sharedNotificationCenter();

  NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The observer is borrowed and must stay alive until removed. With a sender,
  // only notifications posted with that object reach it. A (target, name)
  // pair is registered once: false when it already is.
  bool addObserver(void* target, INotificationObserver* observer, const std::string& name, void* sender = nullptr);
  // Safe while a notification is being posted, from inside an observer too:
  // a removed observer is not called again, even later in the same post.
  void removeObserver(void* target, const std::string& name);
  // Returns how many registrations were removed.
  int removeAllObservers(void* target);
  bool hasObserver(void* target, const std::string& name) const;

  // Calls the observers of the name in the order they were added. Observers
  // added during the post are called from the next post on.
  void postNotification(const std::string& postedName, void* object = nullptr);

 private:
  struct Entry {
    void* target;
    INotificationObserver* observer;  // null once removed
    std::string name;
    void* sender;
  };
  void compact();

  std::vector<Entry> m_entries;
  int m_postDepth = 0;
  bool m_hasRemoved = false;
};

}  // namespace engine
