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
  std::size_t depth(MatrixStackType type) const;
  // Back to one identity matrix on each stack.
  void reset();

 private:
  std::vector<Mat4> m_stacks[2];
};

}  // namespace engine
