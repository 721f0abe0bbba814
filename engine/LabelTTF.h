// A text label drawn from a system font: the text is rasterized into an A8
// texture (again whenever text, font, size, dimensions or alignment change)
// and drawn as a sprite whose colour and opacity tint the glyphs. Shared by
// reference count; GL thread only.
#pragma once

#include <string>

#include "engine/FontRasterizer.h"
#include "engine/Sprite.h"

namespace engine {

class LabelTTF : public Sprite {
 public:
  // fontName: a font file path, or "" for the default font. dimensions zero:
  // as large as the text. Null when the label cannot be made.
  static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize);
  static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize,
                          const Size& dimensions, TextHAlign hAlign, TextVAlign vAlign = TextVAlign::Top);
  ~LabelTTF() override;

  bool initWithString(const std::string& text, const std::string& fontName, float fontSize, const Size& dimensions,
                      TextHAlign hAlign, TextVAlign vAlign);
  void setString(const std::string& text);
  const std::string& getString() const { return m_string; }
  void setFontName(const std::string& name);
  const std::string& getFontName() const { return m_fontName; }
  void setFontSize(float size);
  float getFontSize() const { return m_fontSize; }
  void setDimensions(const Size& dimensions);
  const Size& getDimensions() const { return m_dimensions; }
  void setHorizontalAlignment(TextHAlign a);
  TextHAlign getHorizontalAlignment() const { return m_hAlign; }
  void setVerticalAlignment(TextVAlign a);
  TextVAlign getVerticalAlignment() const { return m_vAlign; }
  // How many characters of the text fit in width points on one line.
  int getFitIndex(float width) const;

 private:
  LabelTTF() = default;
  bool UpdateTexture();
  FontDefinition Definition() const;

  std::string m_string;
  std::string m_fontName;
  float m_fontSize = 20.0f;
  Size m_dimensions;
  TextHAlign m_hAlign = TextHAlign::Left;
  TextVAlign m_vAlign = TextVAlign::Top;
};

}  // namespace engine
