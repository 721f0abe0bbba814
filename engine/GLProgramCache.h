// Programs by key: the engine's defaults and the ones subsystems add (one
// reference held per entry). Process-wide; GL thread only.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/GLProgram.h"

namespace engine {

// Keys of the default programs.
extern const char* const kShader_PositionTextureColor;        // textured, colour, full MVP
extern const char* const kShader_PositionTextureColor_noMVP;  // same, vertices already in world space
extern const char* const kShader_PositionColor;               // colour only, full MVP
extern const char* const kShader_PositionTextureA8Color;      // A8 text, vertices in world space

class GLProgramCache {
 public:
  static GLProgramCache* getInstance();
  static void destroyInstance();

  // False when a default program does not compile.
  bool loadDefaultPrograms();
  // After the GL context was re-created: rebuild every program in place.
  void reloadAllPrograms();
  GLProgram* getProgram(const std::string& key) const;
  // Holds one reference; replaces a program under the same key.
  void addProgram(GLProgram* program, const std::string& key);

 private:
  GLProgramCache() = default;
  ~GLProgramCache();
  std::unordered_map<std::string, GLProgram*> m_programs;
};

}  // namespace engine
