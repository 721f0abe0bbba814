// Reference-counted base of every shared engine object, and the autorelease
// pool that drops one reference of each pooled object once per frame. GL
// thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

class Ref {
 public:
  virtual ~Ref();
  void retain();
  // Deletes the object when the count reaches zero.
  void release();
  // Hands one reference to the current pool; returns this.
  Ref* autorelease();
  unsigned int getReferenceCount() const { return m_referenceCount; }
  // Called by the scheduler for objects scheduled for per-frame updates.
  virtual void update(float dt) {}

  // Told of every object's destruction (the script host empties the object's
  // script wrapper there, so a script holding it gets an error, not freed
  // memory). One listener; null removes it. GL thread only.
  using DestroyListener = void (*)(Ref* object);
  static void SetDestroyListener(DestroyListener listener);

 protected:
  Ref();

 private:
  unsigned int m_referenceCount;
};

// Releases what the object held and stores the new one (either may be null).
template <typename T>
inline void SafeAssign(T*& slot, T* value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

template <typename T>
inline void SafeRelease(T*& slot) {
  if (slot) slot->release();
  slot = nullptr;
}

class AutoreleasePool {
 public:
  // The pool objects go to; created on first use.
  static AutoreleasePool* GetCurrent();
  void addObject(Ref* object);
  // Releases every pooled object once; objects pooled while draining wait for
  // the next drain.
  void clear();
  bool contains(const Ref* object) const;
  std::size_t size() const { return m_objects.size(); }

 private:
  AutoreleasePool();
  std::vector<Ref*> m_objects;
  std::vector<Ref*> m_draining;
};

}  // namespace engine
