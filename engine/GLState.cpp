/*
 * Remembers the last program, texture, blend factors and attribute set sent to GL and skips a call
 * whose value is already in place. The remembered values live in file-level variables shared by
 * all the functions here. UseProgram, BindTexture2DN and EnableVertexAttribs run Invalidate
 * themselves on first use, which puts the variables into a known starting state.
 */
#include "engine/GLState.h"

namespace engine {

const BlendFunc BlendFunc::DISABLE = {GL_ONE, GL_ZERO};
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::ADDITIVE = {GL_SRC_ALPHA, GL_ONE};

namespace gl {
namespace {

// Units the engine's programs sample from; more are not tracked.
constexpr int kMaxTextureUnits = 8;

// The value -1 means unknown. Zero would not do, because 0 is a real argument to glUseProgram and
// glBindTexture, and a first call with it would be skipped.
GLuint s_program = static_cast<GLuint>(-1);
GLuint s_activeUnit = static_cast<GLuint>(-1);
GLuint s_textures[kMaxTextureUnits];
GLenum s_blendSrc = static_cast<GLenum>(-1);
GLenum s_blendDst = static_cast<GLenum>(-1);
unsigned s_attribs = 0;
bool s_valid = false;

void SetBlending(GLenum src, GLenum dst) {
  if (src == GL_ONE && dst == GL_ZERO) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
  }
}

}  // namespace

void Invalidate() {
  s_program = static_cast<GLuint>(-1);
  s_activeUnit = static_cast<GLuint>(-1);
  for (GLuint& t : s_textures) t = static_cast<GLuint>(-1);
  s_blendSrc = s_blendDst = static_cast<GLenum>(-1);
  // Attributes are switched off in GL rather than marked unknown, so s_attribs = 0 describes the
  // real state afterwards.
  for (GLuint i = 0; i < 4; ++i) glDisableVertexAttribArray(i);
  s_attribs = 0;
  s_valid = true;
}

void UseProgram(GLuint program) {
  if (!s_valid) Invalidate();
  if (program != s_program) {
    s_program = program;
    glUseProgram(program);
  }
}

void DeleteProgram(GLuint program) {
  // GL may give the freed name to a later program; a stale match would make UseProgram skip that
  // one.
  if (program == s_program) s_program = static_cast<GLuint>(-1);
  glDeleteProgram(program);
}

void BindTexture2DN(GLuint unit, GLuint texture) {
  if (!s_valid) Invalidate();
  if (unit >= kMaxTextureUnits) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    s_activeUnit = unit;
    return;
  }
  if (s_textures[unit] != texture) {
    s_textures[unit] = texture;
    // A hit never gets here, so callers cannot rely on this unit being active after the call.
    if (s_activeUnit != unit) {
      s_activeUnit = unit;
      glActiveTexture(GL_TEXTURE0 + unit);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
  }
}

void BindTexture2D(GLuint texture) { BindTexture2DN(0, texture); }

void DeleteTexture(GLuint texture) {
  for (GLuint& t : s_textures) {
    // One texture may be bound on several units, so the whole table is searched.
    if (t == texture) t = static_cast<GLuint>(-1);
  }
  glDeleteTextures(1, &texture);
}

void BlendFunc(GLenum src, GLenum dst) {
  if (src != s_blendSrc || dst != s_blendDst) {
    s_blendSrc = src;
    s_blendDst = dst;
    SetBlending(src, dst);
  }
}

// Sends the remembered factors without comparing them; BlendFunc would skip them as unchanged.
void BlendResetToCache() {
  glBlendEquation(GL_FUNC_ADD);
  SetBlending(s_blendSrc, s_blendDst);
}

void EnableVertexAttribs(unsigned flags) {
  if (!s_valid) Invalidate();
  // Touches only slots whose bit changed: going from 0b011 to 0b101 disables slot 1, enables slot
  // 2 and leaves slot 0 alone.
  for (GLuint i = 0; i < 3; ++i) {
    unsigned bit = 1u << i;
    bool want = (flags & bit) != 0, have = (s_attribs & bit) != 0;
    if (want != have) {
      if (want) glEnableVertexAttribArray(i);
      else glDisableVertexAttribArray(i);
    }
  }
  s_attribs = flags;
}

}  // namespace gl
}  // namespace engine
