// Draws system-font text into an 8-bit coverage (A8) bitmap with FreeType:
// UTF-8 text, line breaks, wrapping to a width, horizontal and vertical
// alignment inside optional dimensions; and the text-fitting query. One per
// user (labels own one through the shared accessor); GL thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace engine {

enum class TextHAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

struct FontDefinition {
  std::string fontPath;  // empty: the platform's default font
  int fontSize = 20;     // pixels
  // 0 means "as large as the text"; a width wraps the text to it, a height clips.
  int dimensionWidth = 0;
  int dimensionHeight = 0;
  TextHAlign hAlign = TextHAlign::Left;
  TextVAlign vAlign = TextVAlign::Top;
};

struct TextBitmap {
  unsigned char* pixels = nullptr;  // width x height coverage bytes, new[], owned by the caller
  int width = 0;
  int height = 0;
  int lineCount = 0;
};

class FontRasterizer {
 public:
  // The rasterizer labels share; created on first use.
  static FontRasterizer* sharedRasterizer();
  // DejaVu Sans on desktop, a system font on Android.
  static const char* DefaultFontPath();

  FontRasterizer();
  ~FontRasterizer();
  FontRasterizer(const FontRasterizer&) = delete;
  FontRasterizer& operator=(const FontRasterizer&) = delete;

  // False (and an empty bitmap) when no font can be loaded, the size is not
  // positive or the text is empty. A font that cannot be opened falls back to
  // the default font with a log line.
  bool RenderText(const char* utf8, const FontDefinition& font, TextBitmap* out);

  // How many characters (code points) from the start of the text fit in
  // width pixels on one line; 0 for empty text.
  int GetFitIndex(const char* utf8, const FontDefinition& font, int width);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The bitmap-text context's fit index: the Java host's bitmap class answers a
// fitting request through the native entry, which stores the index here.
void SetBitmapTextFitIndex(int index);
int GetBitmapTextFitIndex();

}  // namespace engine
