// Render to texture: an off-screen frame buffer with a colour texture that
// nodes are drawn into between begin() and end(), and a sprite child showing
// the result. Drawing happens at end(), so it works inside or outside a
// frame. Shared by reference count; GL thread only.
#pragma once

#include "engine/GL.h"
#include "engine/Node.h"

namespace engine {

class Image;
class Sprite;
class Texture2D;

class RenderTexture : public Node {
 public:
  // Size in points; null (and a log line) when the frame buffer is incomplete.
  static RenderTexture* create(int width, int height);
  ~RenderTexture() override;

  // Draws what is queued so far, then sends what follows into the texture.
  void begin();
  void beginWithClear(float r, float g, float b, float a);
  // Draws what was queued since begin() into the texture and restores the screen.
  void end();
  void clear(float r, float g, float b, float a);

  Sprite* getSprite() const { return m_sprite; }
  Texture2D* getTexture() const { return m_texture; }
  // The texture's pixels top row first as a new RGBA8888 image (autoreleased);
  // null on failure.
  Image* newImage();

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  RenderTexture() = default;
  bool Init(int width, int height);
  bool EnsureFramebuffer();

  Texture2D* m_texture = nullptr;
  Sprite* m_sprite = nullptr;
  GLuint m_fbo = 0;
  GLint m_oldFbo = 0;
  GLint m_oldViewport[4] = {0, 0, 0, 0};
  int m_pixelsWide = 0;
  int m_pixelsHigh = 0;
};

}  // namespace engine
