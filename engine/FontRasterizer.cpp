/*
 * Turns UTF-8 text into a coverage bitmap with FreeType. RenderText prepares a face, decodes the
 * text to code points, has layout split them into lines, then draws the glyphs line by line;
 * GetFitIndex shares the first two steps and just adds up advances. Both work on the face and
 * pixel size that prepare last selected, so prepare must succeed before anything is measured or
 * drawn. Open faces are kept in a small most-recently-used list inside Impl.
 */
#include "engine/FontRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/ImageCodecs.h"
#include "engine/Log.h"

namespace engine {
namespace {

// Shown for bytes that are not UTF-8, as text systems do.
constexpr char32_t kReplacement = 0xFFFD;
// Text bitmaps become textures; no device takes a side beyond this.
constexpr int kMaxBitmapSide = kMaxImageSide;

// Atomic, so the store and the load may come from different threads without a data race.
std::atomic<int> g_fitIndex{0};

// Decodes UTF-8; each malformed byte becomes U+FFFD, so the count of
// characters stays defined for any input.
std::vector<char32_t> DecodeUtf8(const char* text) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char lead = *p;
    // Number of continuation bytes the lead byte announces, or -1 for a byte that cannot start a
    // character: 0xE4 >> 4 is 0xE, so two follow, while 0x80 matches no pattern.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) {
      out.push_back(kReplacement), ++p;
      continue;
    }
    // The mask keeps the lead byte's payload bits, four of them (0x0F) when extra is 2. E4 BD A0
    // gives 0x4, then 0x13D, then 0x4F60.
    char32_t code = extra == 0 ? lead : (lead & (0x3F >> extra));
    int i = 1;
    for (; i <= extra; ++i) {
      // The terminating zero is not a continuation byte, so a sequence cut off at the end of the
      // text stops here and nothing past the terminator is read.
      if ((p[i] & 0xC0) != 0x80) break;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (i <= extra) {
      out.push_back(kReplacement), ++p;
      continue;
    }
    // Smallest code each length may encode; anything lower is an overlong form. C0 80 decodes to
    // 0, below 0x80, and both bytes together become one U+FFFD, as do surrogates and codes above
    // 0x10FFFF.
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    bool valid = code >= kMinimum[extra] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    out.push_back(valid ? code : kReplacement);
    p += extra + 1;
  }
  return out;
}

// Ideographs and kana may break anywhere; other scripts break at spaces.
bool BreaksAnywhere(char32_t c) { return c >= 0x2E80 && c <= 0xFFEF; }

// When a line wraps after a space, the range still holds that space but the width leaves it out,
// so centred and right-aligned lines are placed by their visible text.
struct Line {
  std::size_t begin, end;  // code point range, end exclusive
  int width;
};

}  // namespace

struct FontRasterizer::Impl {
  struct CachedFace {
    std::string path;
    FT_Face face;
    // Pixel size last set on the face; 0 means none yet, which differs from any size prepare
    // accepts.
    int size;
  };
  // Screens mix a few fonts; keeping them open saves re-parsing a font file
  // whenever a label of another font is drawn.
  static constexpr std::size_t kMaxCachedFaces = 4;

  FT_Library library = nullptr;
  std::vector<CachedFace> faces;  // most recently used first
  FT_Face face = nullptr;         // faces.front() once prepared

  // Faces belong to the library, and FT_Done_FreeType destroys those still open, so they have to
  // be closed first.
  ~Impl() {
    for (CachedFace& cached : faces) FT_Done_Face(cached.face);
    if (library) FT_Done_FreeType(library);
  }

  bool openFace(const std::string& path) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].path != path) continue;
      // Moves entry i to the front and shifts the earlier ones back by one: A B C with i = 2
      // becomes C A B.
      std::rotate(faces.begin(), faces.begin() + static_cast<std::ptrdiff_t>(i),
                  faces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      face = faces.front().face;
      return true;
    }
    FT_Face opened = nullptr;
    // Opened before anything is evicted, so a failed open leaves the cache and the current face as
    // they were.
    if (FT_New_Face(library, path.c_str(), 0, &opened) != 0) return false;
    if (faces.size() == kMaxCachedFaces) {
      FT_Done_Face(faces.back().face);
      faces.pop_back();
    }
    faces.insert(faces.begin(), CachedFace{path, opened, 0});
    face = opened;
    return true;
  }

  bool prepare(const FontDefinition& font) {
    if (!library && FT_Init_FreeType(&library) != 0) {
      // Left null so that the next call tries again and the destructor has nothing to close.
      library = nullptr;
      Log("FontRasterizer: FreeType cannot start");
      return false;
    }
    if (font.fontSize <= 0) return false;
    std::string path = font.fontPath.empty() ? DefaultFontPath() : font.fontPath;
    if (!openFace(path)) {
      Log("FontRasterizer: cannot open font %s, using %s", path.c_str(), DefaultFontPath());
      if (!openFace(DefaultFontPath())) {
        Log("FontRasterizer: no usable font");
        return false;
      }
    }
    // A face keeps its size between uses, so it is set again just when the request differs. The
    // new size is recorded after success; a failed attempt is repeated next time.
    if (faces.front().size != font.fontSize) {
      if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.fontSize)) != 0) return false;
      faces.front().size = font.fontSize;
    }
    return true;
  }

  // Advance of c in pixels, with the kerning after previous (0 for none).
  int advance(char32_t previous, char32_t c) {
    // A character the font lacks maps to glyph 0, the font's missing-glyph shape, and is measured
    // as that.
    FT_UInt glyph = FT_Get_Char_Index(face, c);
    int kerning = 0;
    if (previous && FT_HAS_KERNING(face)) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, FT_Get_Char_Index(face, previous), glyph, FT_KERNING_DEFAULT, &delta) == 0)
        kerning = static_cast<int>(delta.x >> 6);
    }
    // FreeType metrics here are in 1/64 pixel, hence the shifts by 6: 640 is 10 pixels. A glyph
    // that fails to load adds its kerning alone; RenderText moves its pen by the same rule, so
    // drawn lines match the widths measured here.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return kerning;
    return kerning + static_cast<int>(face->glyph->advance.x >> 6);
  }

  // Greedy line breaking: a paragraph ends at '\n'; with a width, a line ends
  // at the last space or ideograph boundary before it overflows, or inside a
  // word that alone is wider than the line.
  std::vector<Line> layout(const std::vector<char32_t>& text, int maxWidth) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    // Equality is allowed so that a final '\n' yields an empty last line: "a\n" makes two lines.
    while (begin <= text.size()) {
      Line line{begin, begin, 0};
      std::size_t breakAt = 0;  // 0: no break opportunity yet in this line
      int widthAtBreak = 0;
      char32_t previous = 0;
      std::size_t i = begin;
      bool newline = false;
      for (; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == '\n') {
          newline = true;
          break;
        }
        if (c == '\r') continue;
        int w = advance(previous, c);
        // The i > begin test puts at least one character on a line; without it, a glyph wider than
        // maxWidth would make the loop repeat the same position forever.
        if (maxWidth > 0 && line.width + w > maxWidth && i > begin) {
          // With 10-pixel characters and maxWidth 50, "ab cdef" overflows at 'e'. The last break
          // is after the space, so the line is [0, 3) with width 20, and "cdef" starts the next
          // one.
          if (breakAt > begin) {
            line.end = breakAt;
            line.width = widthAtBreak;
            i = breakAt;
          } else {
            line.end = i;
          }
          break;
        }
        line.width += w;
        previous = c;
        line.end = i + 1;
        if (c == ' ' || BreaksAnywhere(c)) {
          breakAt = i + 1;
          widthAtBreak = c == ' ' ? line.width - w : line.width;
        } else if (i + 1 < text.size() && BreaksAnywhere(text[i + 1])) {
          // A letter directly before an ideograph or kana also ends a breakable run.
          breakAt = i + 1;
          widthAtBreak = line.width;
        }
      }
      if (i >= text.size()) line.end = text.size();
      lines.push_back(line);
      if (newline) {
        begin = i + 1;
      } else if (i < text.size()) {
        begin = i;
        while (begin < text.size() && text[begin] == ' ') ++begin;  // spaces at a wrap vanish
        // Nothing but spaces was left after the wrap, so no extra empty line is added.
        if (begin >= text.size()) break;
      } else {
        break;
      }
    }
    return lines;
  }
};

FontRasterizer* FontRasterizer::sharedRasterizer() {
  static FontRasterizer instance;
  return &instance;
}

FontRasterizer::FontRasterizer() : m_impl(new Impl) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
FontRasterizer::~FontRasterizer() = default;

bool FontRasterizer::RenderText(const char* utf8, const FontDefinition& font, TextBitmap* out) {
  *out = TextBitmap();
  // Null or empty text returns before FreeType is started or a font opened.
  if (!utf8 || !*utf8 || !m_impl->prepare(font)) return false;
  Impl& impl = *m_impl;
  std::vector<char32_t> text = DecodeUtf8(utf8);
  std::vector<Line> lines = impl.layout(text, font.dimensionWidth);
  const FT_Size_Metrics& metrics = impl.face->size->metrics;
  const int ascender = static_cast<int>(metrics.ascender >> 6);
  const int lineHeight = std::max(1, static_cast<int>(metrics.height >> 6));

  int textWidth = 0;
  for (const Line& line : lines) textWidth = std::max(textWidth, line.width);
  const int textHeight = lineHeight * static_cast<int>(lines.size());
  // A fixed width is used as given; otherwise the widest line decides, with 1 as the floor for
  // text such as "\n" whose lines have no width.
  const int width = font.dimensionWidth > 0 ? font.dimensionWidth : std::max(1, textWidth);
  const int height = font.dimensionHeight > 0 ? font.dimensionHeight : textHeight;
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
    Log("FontRasterizer: text bitmap %dx%d is too large", width, height);
    return false;
  }
  auto* pixels = new (std::nothrow) unsigned char[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)];
  if (!pixels) return false;
  std::memset(pixels, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

  // Text taller than the bitmap gives a negative top: height 20 and textHeight 50 centre at -15.
  // The row check below then clips what falls outside.
  int top = 0;
  if (font.vAlign == TextVAlign::Center) top = (height - textHeight) / 2;
  if (font.vAlign == TextVAlign::Bottom) top = height - textHeight;

  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& line = lines[n];
    int x = 0;
    if (font.hAlign == TextHAlign::Center) x = (width - line.width) / 2;
    if (font.hAlign == TextHAlign::Right) x = width - line.width;
    const int baseline = top + static_cast<int>(n) * lineHeight + ascender;
    char32_t previous = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      char32_t c = text[i];
      if (c == '\r') continue;
      FT_UInt glyph = FT_Get_Char_Index(impl.face, c);
      if (previous && FT_HAS_KERNING(impl.face)) {
        FT_Vector delta;
        if (FT_Get_Kerning(impl.face, FT_Get_Char_Index(impl.face, previous), glyph, FT_KERNING_DEFAULT, &delta) == 0)
          x += static_cast<int>(delta.x >> 6);
      }
      previous = c;
      if (FT_Load_Glyph(impl.face, glyph, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = impl.face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      // Glyph bitmaps in another pixel mode are not drawn, but the pen still advances past them.
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const int left = x + slot->bitmap_left, glyphTop = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          int y = glyphTop + static_cast<int>(row);
          if (y < 0 || y >= height) continue;
          // The pitch is signed and may differ from the bitmap's width, so rows are stepped by it
          // in signed arithmetic.
          const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
          unsigned char* dst = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
          for (unsigned col = 0; col < bitmap.width; ++col) {
            int px = left + static_cast<int>(col);
            // Keeps the larger coverage, because neighbouring glyph boxes can overlap: a 0 at the
            // edge of one must not erase a 200 drawn by another.
            if (px >= 0 && px < width) dst[px] = std::max(dst[px], src[col]);
          }
        }
      }
      x += static_cast<int>(slot->advance.x >> 6);
    }
  }
  // Filled in after the last failure exit, so a false return leaves the bitmap empty.
  out->pixels = pixels;
  out->width = width;
  out->height = height;
  out->lineCount = static_cast<int>(lines.size());
  return true;
}

// Returns the index of the first character that does not fit, or of the first '\n' if that comes
// earlier. With 10-pixel characters and width 25, the third brings the sum to 30 and the result is
// 2. The font's dimensionWidth plays no part.
int FontRasterizer::GetFitIndex(const char* utf8, const FontDefinition& font, int width) {
  if (!utf8 || !*utf8 || width <= 0 || !m_impl->prepare(font)) return 0;
  std::vector<char32_t> text = DecodeUtf8(utf8);
  int used = 0;
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return static_cast<int>(i);
    used += m_impl->advance(previous, text[i]);
    if (used > width) return static_cast<int>(i);
    previous = text[i];
  }
  return static_cast<int>(text.size());
}

void SetBitmapTextFitIndex(int index) { g_fitIndex.store(index); }
int GetBitmapTextFitIndex() { return g_fitIndex.load(); }

}  // namespace engine
