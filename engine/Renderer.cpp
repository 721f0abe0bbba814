#include "engine/Renderer.h"

#include <cstring>

#include "engine/GLProgram.h"

namespace engine {

// Commands queued by a busy frame; reserved once so a steady frame does not grow it.
static constexpr size_t kQueueReserve = 16384;

void QuadCommand::init(float globalOrder, GLuint textureId, GLProgram* program, const BlendFunc& blend,
                       const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView,
                       const Mat4& projection) {
  m_globalOrder = globalOrder;
  m_textureId = textureId;
  m_program = program;
  m_blend = blend;
  m_quads = quads;
  m_quadCount = quadCount;
  m_modelView = modelView;
  m_projection = projection;
}

bool QuadCommand::canBatchWith(const QuadCommand& o) const {
  return m_textureId == o.m_textureId && m_program == o.m_program && m_blend == o.m_blend &&
         std::memcmp(m_projection.m, o.m_projection.m, sizeof m_projection.m) == 0;
}

Renderer::Renderer() {
  m_queue.reserve(kQueueReserve);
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
  glGenBuffers(1, &m_vbo);
  glGenBuffers(1, &m_ibo);
  std::vector<GLushort> indices(kMaxBatchQuads * 6);
  for (size_t i = 0; i < kMaxBatchQuads; ++i) {
    GLushort b = static_cast<GLushort>(i * 4);
    // tl, bl, tr / tr, bl, br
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
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(V3F_C4B_T2F)), nullptr,
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command) { m_queue.push_back(command); }

void Renderer::render() {
  if (!m_vbo) initGLView();
  for (RenderCommand* c : m_queue) {
    if (c->getType() == RenderCommand::Type::QUAD) {
      AppendQuads(*static_cast<QuadCommand*>(c));
    } else {
      Flush();
      static_cast<CustomCommand*>(c)->execute();
    }
  }
  Flush();
  m_queue.clear();
}

void Renderer::AppendQuads(const QuadCommand& cmd) {
  if (cmd.getQuadCount() == 0 || !cmd.getProgram()) return;
  if (m_batchHead && !m_batchHead->canBatchWith(cmd)) Flush();
  const V3F_C4B_T2F_Quad* src = cmd.getQuads();
  size_t left = cmd.getQuadCount();
  const float* m = cmd.getModelView().m;
  while (left > 0) {
    if (m_filledQuads == kMaxBatchQuads) Flush();
    m_batchHead = &cmd;
    size_t n = left < kMaxBatchQuads - m_filledQuads ? left : kMaxBatchQuads - m_filledQuads;
    const V3F_C4B_T2F* in = &src->tl;
    V3F_C4B_T2F* out = &m_vertices[m_filledQuads * 4];
    for (size_t i = 0; i < n * 4; ++i) {
      const Vec3& p = in[i].vertices;
      out[i].vertices = Vec3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                             m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
      out[i].colors = in[i].colors;
      out[i].texCoords = in[i].texCoords;
    }
    m_filledQuads += n;
    src += n;
    left -= n;
  }
}

void Renderer::Flush() {
  if (m_filledQuads == 0 || !m_batchHead) {
    m_filledQuads = 0;
    m_batchHead = nullptr;
    return;
  }
  const QuadCommand& head = *m_batchHead;
  GLProgram* program = head.getProgram();
  program->use();
  program->setUniformsForBuiltins(Mat4(), head.getProjection());
  gl::BindTexture2D(head.getTextureId());
  gl::BlendFunc(head.getBlendFunc().src, head.getBlendFunc().dst);
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(V3F_C4B_T2F)), nullptr,
               GL_DYNAMIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m_filledQuads * 4 * sizeof(V3F_C4B_T2F)),
                  m_vertices.data());
  gl::EnableVertexAttribs(gl::kVertexAttribFlagPosColorTex);
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  glVertexAttribPointer(gl::kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
  glVertexAttribPointer(gl::kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
  glVertexAttribPointer(gl::kVertexAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_filledQuads * 6), GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ++m_drawCalls;
  m_drawnVertices += static_cast<unsigned>(m_filledQuads * 4);
  m_filledQuads = 0;
  m_batchHead = nullptr;
}

}  // namespace engine
