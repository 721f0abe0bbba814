// A textured quad node: texture, texture rect (possibly rotated and trimmed),
// sprite frame, flips, blend function, colour and opacity. Its quad goes
// straight into the renderer's batches, so consecutive sprites with the same
// texture, program and blend share one draw call. Shared by reference count; GL thread only.
#pragma once

#include <string>

#include "engine/GLState.h"
#include "engine/Node.h"
#include "engine/Renderer.h"
#include "engine/Types.h"

namespace engine {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  // All autoreleased; null when the texture, frame or file is missing.
  static Sprite* create();
  static Sprite* create(const std::string& filename);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& name);
  ~Sprite() override;

  bool init() override;
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  bool initWithSpriteFrame(SpriteFrame* frame);

  // Keeps the texture rect unless it was empty (then the whole texture).
  virtual void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return m_texture; }
  // rect in points; untrimmedSize becomes the content size.
  void setTextureRect(const Rect& rect);
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return m_rect; }
  bool isTextureRectRotated() const { return m_rectRotated; }
  const Point& getOffsetPosition() const { return m_offsetPosition; }

  // Shows the frame (texture, rect, offset); null is ignored with a log line.
  virtual void setSpriteFrame(SpriteFrame* frame);
  void setDisplayFrame(SpriteFrame* frame) { setSpriteFrame(frame); }
  SpriteFrame* getSpriteFrame() const { return m_spriteFrame; }
  bool isFrameDisplayed(SpriteFrame* frame) const;

  void setFlipX(bool flip);
  void setFlipY(bool flip);
  bool isFlipX() const { return m_flipX; }
  bool isFlipY() const { return m_flipY; }

  void setBlendFunc(const BlendFunc& f) { m_blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return m_blendFunc; }

  void setColor(const Color3B& c) override;
  void setOpacity(uint8_t o) override;
  void updateDisplayedColor(const Color3B& c) override;
  void updateDisplayedOpacity(uint8_t o) override;
  void setOpacityModifyRGB(bool on) override;
  bool isOpacityModifyRGB() const override { return m_opacityModifyRGB; }

  const V3F_C4B_T2F_Quad& getQuad() const { return m_quad; }
  // Bumped whenever the quad changes (users that copy it compare versions).
  unsigned getQuadVersion() const { return m_quadVersion; }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  Sprite() = default;
  void UpdateBlendFuncFromTexture();
  void SetTextureCoords(const Rect& rectInPoints);
  void UpdateVertices();
  void UpdateColor();

  // Used by every draw: first, next to the node's hot fields.
  Texture2D* m_texture = nullptr;
  BlendFunc m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  V3F_C4B_T2F_Quad m_quad;
  unsigned m_quadVersion = 0;
  bool m_rectRotated = false;
  bool m_flipX = false;
  bool m_flipY = false;
  bool m_opacityModifyRGB = false;
  SpriteFrame* m_spriteFrame = nullptr;
  Rect m_rect;
  Point m_unflippedOffsetInPixels;
  Point m_offsetPosition;
};

}  // namespace engine
