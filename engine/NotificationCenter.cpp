#include "engine/NotificationCenter.h"

#include <algorithm>

namespace engine {
namespace {

// Observers of a running game number in the tens; reserving keeps adds from
// reallocating in play.
constexpr std::size_t kReservedObservers = 64;

}  // namespace

NotificationCenter* NotificationCenter::sharedNotificationCenter() {
  static NotificationCenter instance;
  return &instance;
}

NotificationCenter::NotificationCenter() { m_entries.reserve(kReservedObservers); }

bool NotificationCenter::addObserver(void* target, INotificationObserver* observer, const std::string& name,
                                     void* sender) {
  if (!observer || hasObserver(target, name)) return false;
  m_entries.push_back(Entry{target, observer, name, sender});
  return true;
}

void NotificationCenter::removeObserver(void* target, const std::string& name) {
  for (Entry& entry : m_entries) {
    if (entry.observer && entry.target == target && entry.name == name) {
      entry.observer = nullptr;
      m_hasRemoved = true;
    }
  }
  if (m_postDepth == 0) compact();
}

int NotificationCenter::removeAllObservers(void* target) {
  int removed = 0;
  for (Entry& entry : m_entries) {
    if (entry.observer && entry.target == target) {
      entry.observer = nullptr;
      m_hasRemoved = true;
      ++removed;
    }
  }
  if (m_postDepth == 0) compact();
  return removed;
}

bool NotificationCenter::hasObserver(void* target, const std::string& name) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
    return e.observer && e.target == target && e.name == name;
  });
}

void NotificationCenter::postNotification(const std::string& postedName, void* object) {
  // The caller's string may be an entry's own name, which moves if an
  // observer adds another.
  const std::string name = postedName;
  // Entries are visited by index up to the count at the start: the vector may
  // grow (and move) while an observer runs, and removed entries stay in place
  // as blanks until the outermost post has finished.
  const std::size_t count = m_entries.size();
  ++m_postDepth;
  for (std::size_t i = 0; i < count; ++i) {
    if (!m_entries[i].observer || m_entries[i].name != name) continue;
    if (m_entries[i].sender && m_entries[i].sender != object) continue;
    m_entries[i].observer->onNotification(name, object);
  }
  if (--m_postDepth == 0) compact();
}

void NotificationCenter::compact() {
  if (!m_hasRemoved) return;
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.observer; }),
                  m_entries.end());
  m_hasRemoved = false;
}

}  // namespace engine
