// The per-frame render-command queue. Nodes queue commands while they are
// visited; render() draws them in order, joining consecutive quad commands
// with the same texture, program, blend function and projection into one draw
// call. Owned by the director; GL thread only.
#pragma once

#include <functional>
#include <vector>

#include "engine/GL.h"
#include "engine/GLState.h"
#include "engine/Math.h"
#include "engine/Types.h"

namespace engine {

class GLProgram;

class RenderCommand {
 public:
  enum class Type { QUAD, CUSTOM };
  Type getType() const { return m_type; }
  float getGlobalOrder() const { return m_globalOrder; }

 protected:
  explicit RenderCommand(Type type) : m_type(type) {}
  Type m_type;
  float m_globalOrder = 0.0f;
};

// Quads in the owner's local space with the model-view that places them; the
// quads must stay alive until the frame is drawn.
class QuadCommand : public RenderCommand {
 public:
  QuadCommand() : RenderCommand(Type::QUAD) {}
  void init(float globalOrder, GLuint textureId, GLProgram* program, const BlendFunc& blend,
            const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView, const Mat4& projection);
  GLuint getTextureId() const { return m_textureId; }
  GLProgram* getProgram() const { return m_program; }
  const BlendFunc& getBlendFunc() const { return m_blend; }
  const V3F_C4B_T2F_Quad* getQuads() const { return m_quads; }
  size_t getQuadCount() const { return m_quadCount; }
  const Mat4& getModelView() const { return m_modelView; }
  const Mat4& getProjection() const { return m_projection; }
  // Same texture, program, blend and projection: may share a draw call.
  bool canBatchWith(const QuadCommand& o) const;

 private:
  GLuint m_textureId = 0;
  GLProgram* m_program = nullptr;
  BlendFunc m_blend = BlendFunc::DISABLE;
  const V3F_C4B_T2F_Quad* m_quads = nullptr;
  size_t m_quadCount = 0;
  Mat4 m_modelView;
  Mat4 m_projection;
};

// Arbitrary GL code run in queue order; it draws with whatever state it sets
// and reports its draw calls through Renderer::addDrawnBatches.
class CustomCommand : public RenderCommand {
 public:
  CustomCommand() : RenderCommand(Type::CUSTOM) {}
  void init(float globalOrder) { m_globalOrder = globalOrder; }
  void execute() const {
    if (func) func();
  }
  std::function<void()> func;
};

class Renderer {
 public:
  // 16-bit indices reach 65536 vertices, four per quad.
  static constexpr size_t kMaxBatchQuads = 16384;

  Renderer();
  ~Renderer();

  // Creates the GL buffers; again after the context was re-created.
  void initGLView();
  // Queues; the command must live until render() returns.
  void addCommand(RenderCommand* command);
  // Draws and empties the queue.
  void render();
  void clear() { m_queue.clear(); }

  // Draw calls issued since the last resetDrawCalls (the director resets it
  // at the start of every frame).
  unsigned getDrawnBatches() const { return m_drawCalls; }
  void addDrawnBatches(unsigned n) { m_drawCalls += n; }
  void addDrawnVertices(unsigned n) { m_drawnVertices += n; }
  unsigned getDrawnVertices() const { return m_drawnVertices; }
  void resetDrawCalls() {
    m_drawCalls = 0;
    m_drawnVertices = 0;
  }

  // The scene's camera view and its inverse (billboards and particles read them).
  void setViewMatrix(const Mat4& view, const Mat4& inverse) {
    m_view = view;
    m_viewInverse = inverse;
  }
  const Mat4& getViewMatrix() const { return m_view; }
  const Mat4& getViewMatrixInverse() const { return m_viewInverse; }

 private:
  void AppendQuads(const QuadCommand& cmd);
  void Flush();

  std::vector<RenderCommand*> m_queue;
  std::vector<V3F_C4B_T2F> m_vertices;
  size_t m_filledQuads = 0;
  const QuadCommand* m_batchHead = nullptr;
  GLuint m_vbo = 0;
  GLuint m_ibo = 0;
  unsigned m_drawCalls = 0;
  unsigned m_drawnVertices = 0;
  Mat4 m_view;
  Mat4 m_viewInverse;
};

}  // namespace engine
