#include "engine/Renderer.h"


#include "engine/Director.h"
#include "engine/GLProgram.h"

namespace engine {

// Commands queued by a busy frame; reserved once so a steady frame does not grow it.
static constexpr size_t kQueueReserve = 16384;

namespace {

// Compared by value, not bit pattern: a projection rebuilt by a multiply may
// turn a -0 into a 0 and still draws exactly the same.
bool SameValues(const Mat4& a, const Mat4& b) {
  for (int i = 0; i < 16; ++i) {
    if (a.m[i] != b.m[i]) return false;
  }
  return true;
}

}  // namespace

const Mat4* QuadCommand::CaptureFromDirector() { return Director::getInstance()->getRenderer()->CaptureProjection(); }

bool QuadCommand::SameProjection(const QuadCommand& o) const {
  return SameValues(*m_projection, *o.m_projection);
}

const Mat4* Renderer::CaptureNewProjection() {
  if (!m_matrixStack) m_matrixStack = Director::getInstance()->getMatrixStack();
  MatrixStack* ms = m_matrixStack;
  unsigned version = ms->getVersion(MatrixStackType::PROJECTION);
  if (m_projectionsUsed == m_projections.size()) m_projections.emplace_back();
  m_projections[m_projectionsUsed] = ms->get(MatrixStackType::PROJECTION);
  m_projectionVersion = version;
  m_currentProjection = &m_projections[m_projectionsUsed++];
  return m_currentProjection;
}

Renderer* QuadCommand::s_renderer = nullptr;

Renderer::Renderer() {
  if (!QuadCommand::s_renderer) QuadCommand::s_renderer = this;
  m_steps.reserve(kQueueReserve);
  m_vertices.resize(kMaxBatchQuads * 4);
}

Renderer::~Renderer() {
  // The context may already be gone at exit; names of a dead context are harmless.
  if (m_vbo) glDeleteBuffers(1, &m_vbo);
  if (m_ibo) glDeleteBuffers(1, &m_ibo);
}

void Renderer::initGLView() {
  m_vbo = 0;
  m_ibo = 0;
  m_uploadedCapacity = 0;
  glGenBuffers(1, &m_vbo);
  glGenBuffers(1, &m_ibo);
  std::vector<GLushort> indices(kMaxBatchQuads * 6);
  for (size_t i = 0; i < kMaxBatchQuads; ++i) {
    GLushort b = static_cast<GLushort>(i * 4);
    // tl, bl, tr / br, tr, bl
    indices[i * 6 + 0] = b;
    indices[i * 6 + 1] = static_cast<GLushort>(b + 1);
    indices[i * 6 + 2] = static_cast<GLushort>(b + 2);
    indices[i * 6 + 3] = static_cast<GLushort>(b + 3);
    indices[i * 6 + 4] = static_cast<GLushort>(b + 2);
    indices[i * 6 + 5] = static_cast<GLushort>(b + 1);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)), indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command) {
  // Quads are transformed and batched as they arrive: one pass over the scene
  // instead of a second one over the queue.
  if (command->getType() == RenderCommand::Type::QUAD) {
    const QuadCommand& cmd = *static_cast<QuadCommand*>(command);
    if (!cmd.getProgram()) return;
    AppendQuads(cmd.getTextureId(), cmd.getProgram(), cmd.getBlendFunc(), &cmd.getProjection(), cmd.getQuads(),
                cmd.getQuadCount(), cmd.getModelView());
  } else {
    m_steps.push_back(Step{0, nullptr, BlendFunc::DISABLE, nullptr, 0, 0, static_cast<CustomCommand*>(command)});
    m_openBatch = nullptr;
  }
}

void Renderer::clear() {
  m_steps.clear();
  m_openBatch = nullptr;
  m_filledQuads = 0;
  m_projectionsUsed = 0;
  m_currentProjection = nullptr;
}

void Renderer::render() {
  prepareBatches();
  drawBatches();
}

void Renderer::prepareBatches() {
  // Nothing is left to do on the CPU: quads are batched as they are queued.
}

void Renderer::AddQuadsSlow(GLuint textureId, GLProgram* program, const BlendFunc& blend,
                            const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView) {
  if (count == 0 || !program) return;
  AppendQuads(textureId, program, blend, CaptureProjection(), quads, count, modelView);
}

void Renderer::AppendQuads(GLuint textureId, GLProgram* program, const BlendFunc& blend, const Mat4* projection,
                           const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView) {
  // More quads than one draw call can index are split over several.
  while (count > 0) {
    const size_t n = count < kMaxBatchQuads ? count : kMaxBatchQuads;
    OpenBatch(textureId, program, blend, projection, n);
    TransformQuads(quads, n, modelView);
    quads += n;
    count -= n;
  }
}

void Renderer::OpenBatch(GLuint textureId, GLProgram* program, const BlendFunc& blend, const Mat4* projection,
                         size_t count) {
  if (m_vertices.size() < (m_filledQuads + count) * 4) {
    // Grows only on a frame bigger than any before it.
    m_vertices.resize((m_filledQuads + count) * 4 * 2);
  }
  Step* last = m_openBatch;
  // A projection captured again with the same values still draws the same way.
  if (last && last->textureId == textureId && last->program == program && last->blend == blend &&
      last->quadCount + count <= kMaxBatchQuads &&
      (last->projection == projection || SameValues(*last->projection, *projection))) {
    last->quadCount += count;
    return;
  }
  m_steps.push_back(Step{textureId, program, blend, projection, m_filledQuads, count, nullptr});
  m_openBatch = &m_steps.back();
}

void Renderer::drawBatches() {
  if (!m_vbo) initGLView();
  if (m_filledQuads > 0) {
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    size_t bytes = m_filledQuads * 4 * sizeof(V3F_C4B_T2F);
    if (bytes > m_uploadedCapacity) {
      m_uploadedCapacity = m_vertices.size() * sizeof(V3F_C4B_T2F);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_uploadedCapacity), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), m_vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  for (const Step& step : m_steps) DrawStep(step);
  clear();
}

void Renderer::DrawStep(const Step& step) {
  if (step.custom) {
    step.custom->execute();
    return;
  }
  GLProgram* program = step.program;
  program->use();
  program->setUniformsForBuiltins(Mat4(), *step.projection);
  gl::BindTexture2D(step.textureId);
  gl::BlendFunc(step.blend.src, step.blend.dst);
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  gl::EnableVertexAttribs(gl::kVertexAttribFlagPosColorTex);
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  const size_t base = step.firstQuad * 4 * sizeof(V3F_C4B_T2F);
  glVertexAttribPointer(gl::kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(base + offsetof(V3F_C4B_T2F, vertices)));
  glVertexAttribPointer(gl::kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(base + offsetof(V3F_C4B_T2F, colors)));
  glVertexAttribPointer(gl::kVertexAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(base + offsetof(V3F_C4B_T2F, texCoords)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(step.quadCount * 6), GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ++m_drawCalls;
  m_drawnVertices += static_cast<unsigned>(step.quadCount * 4);
}

}  // namespace engine
