// The model-view and projection matrix stacks the drawing code pushes and
// loads. Owned by the director; GL thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/Math.h"

namespace engine {

enum class MatrixStackType { MODELVIEW = 0, PROJECTION = 1 };

class MatrixStack {
 public:
  MatrixStack();
  void push(MatrixStackType type);
  // Popping the last matrix is a caller error; it is refused with a log line.
  void pop(MatrixStackType type);
  void loadIdentity(MatrixStackType type);
  void load(MatrixStackType type, const Mat4& m);
  void multiply(MatrixStackType type, const Mat4& m);
  const Mat4& get(MatrixStackType type) const;
  // Changes whenever the top matrix of the stack may have changed value, and
  // returns to the earlier value on pop: equal versions mean equal matrices.
  unsigned getVersion(MatrixStackType type) const { return m_stacks[static_cast<int>(type)].back().version; }
  std::size_t depth(MatrixStackType type) const;
  // Back to one identity matrix on each stack.
  void reset();

 private:
  struct Entry {
    Mat4 matrix;
    unsigned version;
  };
  std::vector<Entry> m_stacks[2];
  unsigned m_nextVersion = 1;
};

}  // namespace engine
