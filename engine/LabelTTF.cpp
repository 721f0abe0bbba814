/*
 * Turns a string into a one-byte-per-pixel coverage texture and shows it through the sprite base.
 * Creation and the setters store their values, then go through UpdateTexture, which builds a
 * FontDefinition in pixels, rasterizes, uploads and resizes the sprite. Setters return early on an
 * unchanged value, because each rebuild costs a rasterization and an upload. When a rebuild fails,
 * the stored fields are already new while the texture and rectangle remain the earlier ones.
 */
#include "engine/LabelTTF.h"

#include <cmath>

#include "engine/Director.h"
#include "engine/GLProgramCache.h"
#include "engine/Log.h"
#include "engine/Texture2D.h"

namespace engine {

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize) {
  return create(text, fontName, fontSize, Size(), TextHAlign::Center, TextVAlign::Top);
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlign hAlign, TextVAlign vAlign) {
  LabelTTF* l = new LabelTTF();
  if (!l->initWithString(text, fontName, fontSize, dimensions, hAlign, vAlign)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

LabelTTF::~LabelTTF() = default;

bool LabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlign hAlign, TextVAlign vAlign) {
  if (!Sprite::init()) return false;
  // The texture carries coverage only, so the glyph colour has to come from the vertex colour in
  // this shader.
  setGLProgram(GLProgramCache::getInstance()->getProgram(kShader_PositionTextureA8Color));
  m_string = text;
  m_fontName = fontName;
  m_fontSize = fontSize;
  m_dimensions = dimensions;
  m_hAlign = hAlign;
  m_vAlign = vAlign;
  UpdateTexture();
  return true;
}

// Converts points to pixels with the content scale. Font size is rounded, box sides are truncated:
// at scale 1.5, size 15 becomes 23 and a width of 100.5 becomes 150. A zero side stays zero.
FontDefinition LabelTTF::Definition() const {
  float s = Director::getInstance()->getContentScaleFactor();
  FontDefinition d;
  d.fontPath = m_fontName;
  d.fontSize = static_cast<int>(std::lround(m_fontSize * s));
  d.dimensionWidth = static_cast<int>(m_dimensions.width * s);
  d.dimensionHeight = static_cast<int>(m_dimensions.height * s);
  d.hAlign = m_hAlign;
  d.vAlign = m_vAlign;
  return d;
}

bool LabelTTF::UpdateTexture() {
  if (m_string.empty()) {
    // Nothing to draw; keep the dimensions as the size.
    setTexture(nullptr);
    setTextureRect(Rect(0, 0, 0, 0), false, m_dimensions);
    return true;
  }
  TextBitmap bitmap;
  if (!FontRasterizer::sharedRasterizer()->RenderText(m_string.c_str(), Definition(), &bitmap)) {
    Log("LabelTTF: cannot render text with font '%s' size %.1f", m_fontName.c_str(), m_fontSize);
    delete[] bitmap.pixels;
    return false;
  }
  Texture2D* t = new Texture2D();
  // A8 takes one byte per pixel, so a 200 by 50 bitmap is 10000 bytes. The cast comes first so the
  // product is computed in size_t.
  bool ok = t->initWithData(bitmap.pixels, static_cast<size_t>(bitmap.width) * bitmap.height, PixelFormat::A8,
                            bitmap.width, bitmap.height, Size());
  delete[] bitmap.pixels;
  if (!ok) {
    t->release();
    return false;
  }
  setTexture(t);
  // Drops the creation reference. The size is still read from t below, so the sprite must hold its
  // own reference by now.
  t->release();
  // A8 coverage with a straight-alpha colour.
  m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  const Size& size = t->getContentSize();
  setTextureRect(Rect(0, 0, size.width, size.height), false, size);
  return true;
}

void LabelTTF::setString(const std::string& text) {
  if (text == m_string) return;
  m_string = text;
  UpdateTexture();
}

void LabelTTF::setFontName(const std::string& name) {
  if (name == m_fontName) return;
  m_fontName = name;
  UpdateTexture();
}

void LabelTTF::setFontSize(float size) {
  if (size == m_fontSize) return;
  m_fontSize = size;
  UpdateTexture();
}

void LabelTTF::setDimensions(const Size& d) {
  if (d == m_dimensions) return;
  m_dimensions = d;
  UpdateTexture();
}

void LabelTTF::setHorizontalAlignment(TextHAlign a) {
  if (a == m_hAlign) return;
  m_hAlign = a;
  UpdateTexture();
}

void LabelTTF::setVerticalAlignment(TextVAlign a) {
  if (a == m_vAlign) return;
  m_vAlign = a;
  UpdateTexture();
}

// The width is scaled by the same factor as the definition, so both reach the rasterizer in
// pixels: 100 points at scale 2 become 200.
int LabelTTF::getFitIndex(float width) const {
  float s = Director::getInstance()->getContentScaleFactor();
  return FontRasterizer::sharedRasterizer()->GetFitIndex(m_string.c_str(), Definition(), static_cast<int>(width * s));
}

}  // namespace engine
