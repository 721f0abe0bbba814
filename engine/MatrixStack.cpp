/*
 * Keeps two stacks of matrices, each with at least one entry, and stamps a version number on each
 * matrix that is loaded or multiplied in. Both stacks draw on one counter, so a number issued for
 * one is not issued for the other.
 */
#include "engine/MatrixStack.h"

#include "engine/Log.h"

namespace engine {

// Deep enough for nested render textures and cameras; reserving avoids
// reallocations during a frame.
static constexpr size_t kStackReserve = 32;

MatrixStack::MatrixStack() { reset(); }

void MatrixStack::reset() {
  for (auto& s : m_stacks) {
    s.clear();
    s.reserve(kStackReserve);
    // The counter is not rewound here, so identity returns to version 0 while later loads still
    // get fresh numbers.
    s.push_back(Entry{Mat4(), 0});
  }
}

void MatrixStack::push(MatrixStackType type) {
  auto& s = m_stacks[static_cast<int>(type)];
  // Copies the version too, so an unchanged copy still compares equal.
  s.push_back(s.back());
}

void MatrixStack::pop(MatrixStackType type) {
  auto& s = m_stacks[static_cast<int>(type)];
  if (s.size() <= 1) {
    Log("MatrixStack: pop of the last matrix refused");
    return;
  }
  s.pop_back();
}

void MatrixStack::loadIdentity(MatrixStackType type) { load(type, Mat4()); }

void MatrixStack::load(MatrixStackType type, const Mat4& m) {
  Entry& top = m_stacks[static_cast<int>(type)].back();
  top.matrix = m;
  top.version = m_nextVersion++;
}

void MatrixStack::multiply(MatrixStackType type, const Mat4& m) {
  Entry& top = m_stacks[static_cast<int>(type)].back();
  top.matrix = top.matrix * m;
  top.version = m_nextVersion++;
}

const Mat4& MatrixStack::get(MatrixStackType type) const { return m_stacks[static_cast<int>(type)].back().matrix; }


size_t MatrixStack::depth(MatrixStackType type) const { return m_stacks[static_cast<int>(type)].size(); }

}  // namespace engine
