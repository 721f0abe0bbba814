// A linked GL ES 2 program with the engine's attribute slots and built-in
// uniforms (projection, model-view, their product, two samplers). Shared by
// reference count; the program cache holds the named ones. GL thread only.
#pragma once

#include <string>

#include "engine/GL.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class GLProgram : public Ref {
 public:
  // Names the sources use for the slots and uniforms.
  static const char* const kAttributeNamePosition;   // "a_position"
  static const char* const kAttributeNameColor;      // "a_color"
  static const char* const kAttributeNameTexCoord;   // "a_texCoord"
  static const char* const kAttributeNameTexCoord1;  // "a_texCoord1"
  static const char* const kUniformNamePMatrix;      // "CC_PMatrix"
  static const char* const kUniformNameMVMatrix;     // "CC_MVMatrix"
  static const char* const kUniformNameMVPMatrix;    // "CC_MVPMatrix"
  static const char* const kUniformNameSampler0;     // "CC_Texture0"
  static const char* const kUniformNameSampler1;     // "CC_Texture1"

  // Compiles and links; null (and the compiler's log) on failure. Autoreleased.
  static GLProgram* createWithSources(const char* vertex, const char* fragment);
  ~GLProgram() override;

  // Re-compiles from the kept sources after the GL context was lost.
  bool reset();
  void use();
  // Loads the projection, model-view and their product into the built-ins the
  // program declares.
  void setUniformsForBuiltins(const Mat4& modelView, const Mat4& projection);
  GLint getUniformLocation(const char* name) const;
  void setUniformLocationWith1i(GLint location, GLint value);
  void setUniformLocationWith4f(GLint location, float a, float b, float c, float d);
  void setUniformLocationWithMatrix4fv(GLint location, const float* m);
  GLuint getProgram() const { return m_program; }

 private:
  GLProgram() = default;
  bool Build();

  std::string m_vertexSource;
  std::string m_fragmentSource;
  GLuint m_program = 0;
  GLint m_uP = -1;
  GLint m_uMV = -1;
  GLint m_uMVP = -1;
  GLint m_uSampler0 = -1;
  GLint m_uSampler1 = -1;
};

}  // namespace engine
