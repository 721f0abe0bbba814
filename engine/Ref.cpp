/*
 * Counts references and deletes an object when its last one is released. A new object starts with
 * one reference, owned by its creator; autorelease() passes that on to the pool without raising
 * the count, and clear() later releases it. Unless someone retains the object before then, that
 * drain destroys it.
 */
#include "engine/Ref.h"

#include <algorithm>
#include <cassert>

namespace engine {

// A frame rarely pools more; reserving keeps a steady frame free of malloc.
static constexpr size_t kPoolReserve = 256;

static Ref::DestroyListener g_destroyListener = nullptr;

Ref::Ref() : m_referenceCount(1) {}

// Runs after the derived destructors, so the listener may use the pointer as an identity but not
// as the derived object.
Ref::~Ref() {
  if (g_destroyListener) g_destroyListener(this);
}

void Ref::SetDestroyListener(DestroyListener listener) { g_destroyListener = listener; }

void Ref::retain() {
  assert(m_referenceCount > 0 && "retain of a dead object");
  ++m_referenceCount;
}

void Ref::release() {
  assert(m_referenceCount > 0 && "release of a dead object");
  if (--m_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
  AutoreleasePool::GetCurrent()->addObject(this);
  return this;
}

AutoreleasePool::AutoreleasePool() {
  m_objects.reserve(kPoolReserve);
  m_draining.reserve(kPoolReserve);
}

AutoreleasePool* AutoreleasePool::GetCurrent() {
  static AutoreleasePool* pool = new AutoreleasePool();
  return pool;
}

// Duplicates are kept on purpose of the count: an object added twice is released twice.
void AutoreleasePool::addObject(Ref* object) { m_objects.push_back(object); }

// Releasing can run destructors that pool more objects. The swap sends those to m_objects, so the
// vector being walked doesn't grow under the loop.
void AutoreleasePool::clear() {
  m_draining.swap(m_objects);
  for (Ref* object : m_draining) object->release();
  m_draining.clear();
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

}  // namespace engine
