/*
 * Keeps programs by key and supplies the built-in shader sources. loadDefaultPrograms compiles
 * each missing default and stores it through addProgram, getProgram hands out borrowed pointers,
 * and reloadAllPrograms rebuilds the stored objects after a context loss. The single instance is
 * created on first use without locking.
 */
#include "engine/GLProgramCache.h"

#include "engine/Log.h"

namespace engine {

const char* const kShader_PositionTextureColor = "ShaderPositionTextureColor";
const char* const kShader_PositionTextureColor_noMVP = "ShaderPositionTextureColor_noMVP";
const char* const kShader_PositionColor = "ShaderPositionColor";
const char* const kShader_PositionTextureA8Color = "ShaderPositionTextureA8Color";

namespace {

GLProgramCache* s_cache = nullptr;

const char* kVertTexColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 CC_MVPMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_Position = CC_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
})";

// Multiplies by the projection alone, so the caller must have applied the model-view to the
// vertices already.
const char* kVertTexColorNoMVP = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 CC_PMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_Position = CC_PMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
})";

const char* kFragTexColor = R"(
precision mediump float;
uniform sampler2D CC_Texture0;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_FragColor = v_color * texture2D(CC_Texture0, v_texCoord);
})";

// An alpha-only texture samples as black, so the colour comes from the vertex and the texel just
// scales its alpha: coverage 0.5 on alpha 0.8 gives 0.4.
const char* kFragA8 = R"(
precision mediump float;
uniform sampler2D CC_Texture0;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_FragColor = vec4(v_color.rgb, v_color.a * texture2D(CC_Texture0, v_texCoord).a);
})";

const char* kVertColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 CC_MVPMatrix;
varying vec4 v_color;
void main() {
  gl_Position = CC_MVPMatrix * a_position;
  v_color = a_color;
})";

const char* kFragColor = R"(
precision mediump float;
varying vec4 v_color;
void main() {
  gl_FragColor = v_color;
})";

}  // namespace

GLProgramCache* GLProgramCache::getInstance() {
  if (!s_cache) s_cache = new GLProgramCache();
  return s_cache;
}

// A later getInstance makes a new, empty cache, so the defaults must be loaded again.
void GLProgramCache::destroyInstance() {
  delete s_cache;
  s_cache = nullptr;
}

GLProgramCache::~GLProgramCache() {
  for (auto& e : m_programs) e.second->release();
}

bool GLProgramCache::loadDefaultPrograms() {
  struct Def {
    const char* key;
    const char* vs;
    const char* fs;
  } defs[] = {
      {kShader_PositionTextureColor, kVertTexColor, kFragTexColor},
      {kShader_PositionTextureColor_noMVP, kVertTexColorNoMVP, kFragTexColor},
      {kShader_PositionColor, kVertColor, kFragColor},
      {kShader_PositionTextureA8Color, kVertTexColorNoMVP, kFragA8},
  };
  bool ok = true;
  for (const Def& d : defs) {
    // Keys already present are kept, so a repeated call compiles just what is missing.
    if (m_programs.count(d.key)) continue;
    GLProgram* p = GLProgram::createWithSources(d.vs, d.fs);
    if (!p) {
      Log("GLProgramCache: default program %s failed", d.key);
      // One failure does not stop the rest; it is remembered in the result.
      ok = false;
      continue;
    }
    // The new program is autoreleased; the reference taken by addProgram is what keeps it alive.
    addProgram(p, d.key);
  }
  return ok;
}

void GLProgramCache::reloadAllPrograms() {
  for (auto& e : m_programs) {
    // Resetting the same object keeps pointers held by callers valid. A failure is logged and the
    // loop goes on.
    if (!e.second->reset()) Log("GLProgramCache: reloading %s failed", e.first.c_str());
  }
}

GLProgram* GLProgramCache::getProgram(const std::string& key) const {
  auto it = m_programs.find(key);
  return it == m_programs.end() ? nullptr : it->second;
}

void GLProgramCache::addProgram(GLProgram* program, const std::string& key) {
  // Retained before the old entry is released, so adding the same program again under its key
  // cannot drop its last reference.
  program->retain();
  auto it = m_programs.find(key);
  if (it != m_programs.end()) {
    it->second->release();
    it->second = program;
  } else {
    m_programs.emplace(key, program);
  }
}

}  // namespace engine
