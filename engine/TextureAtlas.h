// A growable array of quads on one texture (glyphs of a text, tiles), drawn
// in one call. Shared by reference count (the texture is retained); GL
// thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/GLState.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Types.h"

namespace engine {

class GLProgram;
class Texture2D;

class TextureAtlas : public Ref {
 public:
  // Autoreleased; null when the texture is null.
  static TextureAtlas* createWithTexture(Texture2D* texture, size_t capacity);
  ~TextureAtlas() override;

  Texture2D* getTexture() const { return m_texture; }
  void setTexture(Texture2D* texture);
  size_t getTotalQuads() const { return m_quads.size(); }
  size_t getCapacity() const { return m_quads.capacity(); }
  // Grows only; shrinking below the quads in use is refused.
  bool resizeCapacity(size_t capacity);
  // index == getTotalQuads() appends; larger indices are refused with a log line.
  bool updateQuad(const V3F_C4B_T2F_Quad& quad, size_t index);
  bool insertQuad(const V3F_C4B_T2F_Quad& quad, size_t index);
  void removeQuadAtIndex(size_t index);
  void removeAllQuads() { m_quads.clear(); }
  V3F_C4B_T2F_Quad* getQuads() { return m_quads.data(); }
  const V3F_C4B_T2F_Quad* getQuads() const { return m_quads.data(); }

  // Queues the quads as one quad command placed by modelView (the command
  // lives in the atlas, so queue it at most once per frame).
  void queue(Renderer* renderer, const Mat4& modelView, GLProgram* program, const BlendFunc& blend);

 private:
  TextureAtlas() = default;
  Texture2D* m_texture = nullptr;
  std::vector<V3F_C4B_T2F_Quad> m_quads;
  QuadCommand m_command;
  Mat4 m_modelView;
};

}  // namespace engine
