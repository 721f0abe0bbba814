// The per-frame render-command queue. Nodes queue commands (or, for sprites,
// quads straight) while they are visited; render() draws them in order,
// joining consecutive quads with the same texture, program, blend function
// and projection into one draw call. Quads are copied and transformed when
// queued; custom commands run when drawn. Owned by the director; GL thread only.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "engine/GL.h"
#include "engine/GLState.h"
#include "engine/Math.h"
#include "engine/MatrixStack.h"
#include "engine/Types.h"

namespace engine {

class GLProgram;
class MatrixStack;
class Renderer;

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

// Quads in the owner's local space with the model-view that places them (both
// read when the command is queued). The command itself must stay alive until
// the frame is drawn. The projection is the one on the director's matrix
// stack when the command is made (the renderer keeps a copy per distinct one).
class QuadCommand : public RenderCommand {
 public:
  QuadCommand() : RenderCommand(Type::QUAD) {}
  inline void init(float globalOrder, GLuint textureId, GLProgram* program, const BlendFunc& blend,
                   const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView);
  GLuint getTextureId() const { return m_textureId; }
  GLProgram* getProgram() const { return m_program; }
  const BlendFunc& getBlendFunc() const { return m_blend; }
  const V3F_C4B_T2F_Quad* getQuads() const { return m_quads; }
  size_t getQuadCount() const { return m_quadCount; }
  const Mat4& getModelView() const { return *m_modelView; }
  const Mat4& getProjection() const { return *m_projection; }
  // Same texture, program, blend and projection: may share a draw call.
  bool canBatchWith(const QuadCommand& o) const {
    return m_textureId == o.m_textureId && m_program == o.m_program && m_blend == o.m_blend &&
           (m_projection == o.m_projection || SameProjection(o));
  }

 private:
  friend class Renderer;
  // The director's renderer, whose projection copies commands point at.
  static Renderer* s_renderer;
  static const Mat4* CaptureFromDirector();
  bool SameProjection(const QuadCommand& o) const;
  GLuint m_textureId = 0;
  GLProgram* m_program = nullptr;
  BlendFunc m_blend = BlendFunc::DISABLE;
  const V3F_C4B_T2F_Quad* m_quads = nullptr;
  size_t m_quadCount = 0;
  const Mat4* m_modelView = nullptr;
  const Mat4* m_projection = nullptr;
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
  // Transforms count quads by modelView into the frame's vertices, joining the
  // previous batch when texture, program, blend and projection match. Nothing
  // is borrowed past the call; a null program or no quads queues nothing.
  inline void addQuads(GLuint textureId, GLProgram* program, const BlendFunc& blend,
                       const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView);
  // Draws and empties the queue: prepareBatches() then drawBatches().
  void render();
  // Finishes the CPU half of the frame's batches without touching GL.
  void prepareBatches();
  // Uploads the vertices once and runs the steps in order; empties the queue.
  void drawBatches();
  void clear();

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
  // The renderer's copy of the director's current projection, stable until
  // the queue is drawn.
  const Mat4* CaptureProjection() {
    if (m_currentProjection && m_matrixStack->getVersion(MatrixStackType::PROJECTION) == m_projectionVersion) {
      return m_currentProjection;
    }
    return CaptureNewProjection();
  }

  void setViewMatrix(const Mat4& view, const Mat4& inverse) {
    m_view = view;
    m_viewInverse = inverse;
  }
  const Mat4& getViewMatrix() const { return m_view; }
  const Mat4& getViewMatrixInverse() const { return m_viewInverse; }

 private:
  // One draw call over quads [firstQuad, firstQuad + quadCount) with the
  // state below, or the custom command when custom is set.
  struct Step {
    GLuint textureId;
    GLProgram* program;
    BlendFunc blend;
    const Mat4* projection;
    size_t firstQuad;
    size_t quadCount;
    const CustomCommand* custom;
  };
  const Mat4* CaptureNewProjection();
  // addQuads when the quads do not simply join the open batch.
  void AddQuadsSlow(GLuint textureId, GLProgram* program, const BlendFunc& blend, const V3F_C4B_T2F_Quad* quads,
                    size_t count, const Mat4& modelView);
  // Queues count quads in steps of at most kMaxBatchQuads.
  void AppendQuads(GLuint textureId, GLProgram* program, const BlendFunc& blend, const Mat4* projection,
                   const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView);
  // Points the open batch at room for count more quads drawn this way: the
  // last step when it draws the same way and has room, else a new one.
  void OpenBatch(GLuint textureId, GLProgram* program, const BlendFunc& blend, const Mat4* projection,
                 size_t count);
  inline void TransformQuads(const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView);
  void DrawStep(const Step& step);

  std::vector<V3F_C4B_T2F> m_vertices;
  std::vector<Step> m_steps;
  // The step quads join, null when the last step is a custom command.
  Step* m_openBatch = nullptr;
  // Projections of the queued commands; a deque keeps their addresses.
  std::deque<Mat4> m_projections;
  size_t m_projectionsUsed = 0;
  // The last captured projection (null when none this frame) and the stack
  // version it was captured at.
  const Mat4* m_currentProjection = nullptr;
  unsigned m_projectionVersion = 0;
  MatrixStack* m_matrixStack = nullptr;
  size_t m_filledQuads = 0;
  size_t m_uploadedCapacity = 0;
  GLuint m_vbo = 0;
  GLuint m_ibo = 0;
  unsigned m_drawCalls = 0;
  unsigned m_drawnVertices = 0;
  Mat4 m_view;
  Mat4 m_viewInverse;
};

inline void QuadCommand::init(float globalOrder, GLuint textureId, GLProgram* program, const BlendFunc& blend,
                              const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView) {
  m_globalOrder = globalOrder;
  m_textureId = textureId;
  m_program = program;
  m_blend = blend;
  m_quads = quads;
  m_quadCount = quadCount;
  m_modelView = &modelView;
  m_projection = s_renderer ? s_renderer->CaptureProjection() : CaptureFromDirector();
}

inline void Renderer::TransformQuads(const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView) {
  const V3F_C4B_T2F* __restrict in = &quads->tl;
  V3F_C4B_T2F* __restrict out = &m_vertices[m_filledQuads * 4];
  const float* m = modelView.m;
  const size_t n = count * 4;
  // Inline so that a sprite's quad costs no call. Positions are read
  // from the source and written once; copying the vertex first and
  // transforming it in place stalls on store forwarding.
  if (m[2] == 0.0f && m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f) {
    // The usual 2D case: z only shifts.
    const float m0 = m[0], m1 = m[1], m4 = m[4], m5 = m[5], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    for (size_t i = 0; i < n; ++i) {
      const float x = in[i].vertices.x, y = in[i].vertices.y, z = in[i].vertices.z;
      out[i].vertices.x = m0 * x + m4 * y + m12;
      out[i].vertices.y = m1 * x + m5 * y + m13;
      out[i].vertices.z = m10 * z + m14;
      out[i].colors = in[i].colors;
      out[i].texCoords = in[i].texCoords;
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const float x = in[i].vertices.x, y = in[i].vertices.y, z = in[i].vertices.z;
      out[i].vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12];
      out[i].vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13];
      out[i].vertices.z = m[2] * x + m[6] * y + m[10] * z + m[14];
      out[i].colors = in[i].colors;
      out[i].texCoords = in[i].texCoords;
    }
  }
  m_filledQuads += count;
}

inline void Renderer::addQuads(GLuint textureId, GLProgram* program, const BlendFunc& blend,
                               const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView) {
  // Nearly every sprite draws like the one before it: that case makes no call.
  Step* last = m_openBatch;
  if (last && last->textureId == textureId && last->program == program && last->blend == blend &&
      last->projection == m_currentProjection &&
      m_matrixStack->getVersion(MatrixStackType::PROJECTION) == m_projectionVersion &&
      last->quadCount + count <= kMaxBatchQuads && (m_filledQuads + count) * 4 <= m_vertices.size()) {
    last->quadCount += count;
    TransformQuads(quads, count, modelView);
    return;
  }
  AddQuadsSlow(textureId, program, blend, quads, count, modelView);
}

}  // namespace engine
