/*
 * Compiles a vertex and a fragment source, links them with fixed attribute slots and remembers
 * where the built-in uniforms are. createWithSources stores the sources in the object, so reset
 * can run the same Build again in a new GL context. The uniform setters write to whichever program
 * GL has in use, so use() comes before them.
 */
#include "engine/GLProgram.h"

#include <vector>

#include "engine/GLState.h"
#include "engine/Log.h"

namespace engine {

const char* const GLProgram::kAttributeNamePosition = "a_position";
const char* const GLProgram::kAttributeNameColor = "a_color";
const char* const GLProgram::kAttributeNameTexCoord = "a_texCoord";
const char* const GLProgram::kAttributeNameTexCoord1 = "a_texCoord1";
const char* const GLProgram::kUniformNamePMatrix = "CC_PMatrix";
const char* const GLProgram::kUniformNameMVMatrix = "CC_MVMatrix";
const char* const GLProgram::kUniformNameMVPMatrix = "CC_MVPMatrix";
const char* const GLProgram::kUniformNameSampler0 = "CC_Texture0";
const char* const GLProgram::kUniformNameSampler1 = "CC_Texture1";

namespace {

// Returns a shader the caller must delete, or 0 after logging the compiler's message.
GLuint Compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    // At least one zeroed char, so the log prints as an empty string when the driver reports no
    // length.
    std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    Log("GLProgram: %s shader failed: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment", log.data());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLProgram* GLProgram::createWithSources(const char* vertex, const char* fragment) {
  GLProgram* p = new GLProgram();
  p->m_vertexSource = vertex;
  p->m_fragmentSource = fragment;
  if (!p->Build()) {
    p->release();
    return nullptr;
  }
  // Autoreleased, so a caller that keeps the program must retain it, as GLProgramCache::addProgram
  // does.
  p->autorelease();
  return p;
}

GLProgram::~GLProgram() {
  if (m_program) gl::DeleteProgram(m_program);
}

bool GLProgram::Build() {
  GLuint vs = Compile(GL_VERTEX_SHADER, m_vertexSource);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, m_fragmentSource) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  m_program = glCreateProgram();
  glAttachShader(m_program, vs);
  glAttachShader(m_program, fs);
  // Slot bindings take effect at link time, so they must come before glLinkProgram. Names a
  // program does not declare do no harm.
  glBindAttribLocation(m_program, gl::kVertexAttribPosition, kAttributeNamePosition);
  glBindAttribLocation(m_program, gl::kVertexAttribColor, kAttributeNameColor);
  glBindAttribLocation(m_program, gl::kVertexAttribTexCoords, kAttributeNameTexCoord);
  glBindAttribLocation(m_program, gl::kVertexAttribTexCoords1, kAttributeNameTexCoord1);
  glLinkProgram(m_program);
  // Attached shaders are just marked for deletion here; GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(m_program, sizeof log, nullptr, log);
    Log("GLProgram: link failed: %s", log);
    glDeleteProgram(m_program);
    // Zero keeps the destructor from deleting the name a second time.
    m_program = 0;
    return false;
  }
  // A uniform the program does not use yields -1, which the setters test for. Linking may place
  // uniforms differently, so each Build looks them up again.
  m_uP = glGetUniformLocation(m_program, kUniformNamePMatrix);
  m_uMV = glGetUniformLocation(m_program, kUniformNameMVMatrix);
  m_uMVP = glGetUniformLocation(m_program, kUniformNameMVPMatrix);
  m_uSampler0 = glGetUniformLocation(m_program, kUniformNameSampler0);
  m_uSampler1 = glGetUniformLocation(m_program, kUniformNameSampler1);
  // glUniform1i needs the program in use. The samplers are tied to texture units 0 and 1 once, and
  // the program stays current afterwards.
  gl::UseProgram(m_program);
  if (m_uSampler0 >= 0) glUniform1i(m_uSampler0, 0);
  if (m_uSampler1 >= 0) glUniform1i(m_uSampler1, 1);
  return true;
}

// The rebuilt program starts with zeroed uniforms apart from the samplers, and locations obtained
// earlier through getUniformLocation must be fetched again.
bool GLProgram::reset() {
  // The old name died with the context; do not delete it in the new one.
  m_program = 0;
  return Build();
}

void GLProgram::use() { gl::UseProgram(m_program); }

void GLProgram::setUniformsForBuiltins(const Mat4& mv, const Mat4& p) {
  if (m_uP >= 0) glUniformMatrix4fv(m_uP, 1, GL_FALSE, p.m);
  if (m_uMV >= 0) glUniformMatrix4fv(m_uMV, 1, GL_FALSE, mv.m);
  if (m_uMVP >= 0) {
    // Projection on the left, since the shaders multiply matrix by column vector: the model-view
    // applies first. The product is computed just for programs that declare it.
    Mat4 mvp = p * mv;
    glUniformMatrix4fv(m_uMVP, 1, GL_FALSE, mvp.m);
  }
}

GLint GLProgram::getUniformLocation(const char* name) const { return glGetUniformLocation(m_program, name); }

void GLProgram::setUniformLocationWith1i(GLint location, GLint value) {
  if (location >= 0) glUniform1i(location, value);
}

void GLProgram::setUniformLocationWith4f(GLint location, float a, float b, float c, float d) {
  if (location >= 0) glUniform4f(location, a, b, c, d);
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const float* m) {
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

}  // namespace engine
