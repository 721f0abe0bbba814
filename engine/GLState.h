// Cached GL state so that draws skip redundant binds: the bound texture per
// unit, the program in use, the blend function and the enabled vertex
// attributes. Invalidate after the context is re-created or foreign GL code ran.
// GL thread only.
#pragma once

#include "engine/GL.h"

namespace engine {

struct BlendFunc {
  GLenum src;
  GLenum dst;
  bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }
  static const BlendFunc DISABLE;
  static const BlendFunc ALPHA_PREMULTIPLIED;
  static const BlendFunc ALPHA_NON_PREMULTIPLIED;
  static const BlendFunc ADDITIVE;
};

namespace gl {

enum VertexAttribFlag : unsigned {
  kVertexAttribFlagNone = 0,
  kVertexAttribFlagPosition = 1 << 0,
  kVertexAttribFlagColor = 1 << 1,
  kVertexAttribFlagTexCoords = 1 << 2,
  kVertexAttribFlagPosColorTex = kVertexAttribFlagPosition | kVertexAttribFlagColor | kVertexAttribFlagTexCoords,
};

// Attribute slots every built-in program binds.
enum VertexAttrib : GLuint {
  kVertexAttribPosition = 0,
  kVertexAttribColor = 1,
  kVertexAttribTexCoords = 2,
  kVertexAttribTexCoords1 = 3,
};

void Invalidate();
void UseProgram(GLuint program);
void DeleteProgram(GLuint program);
void BindTexture2D(GLuint texture);
void BindTexture2DN(GLuint unit, GLuint texture);
void DeleteTexture(GLuint texture);
// ONE/ZERO disables blending.
void BlendFunc(GLenum src, GLenum dst);
void BlendResetToCache();
void EnableVertexAttribs(unsigned flags);

}  // namespace gl
}  // namespace engine
