#include "engine/FontRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using engine::FontDefinition;
using engine::FontRasterizer;
using engine::TextBitmap;
using engine::TextHAlign;
using engine::TextVAlign;

namespace {

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Bounding box of every covered pixel.
Box Coverage(const TextBitmap& b) {
  Box box;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.pixels[y * b.width + x] > 0) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

class FontRasterizerTest : public ::testing::Test {
 protected:
  TextBitmap render(const char* text, const FontDefinition& font) {
    TextBitmap b;
    EXPECT_TRUE(m_rasterizer.RenderText(text, font, &b)) << text;
    m_owned.emplace_back(b.pixels);
    return b;
  }
  FontRasterizer m_rasterizer;
  std::vector<std::unique_ptr<unsigned char[]>> m_owned;
};

// Catches glyphs that never reach the bitmap, or a bitmap sized apart from the text.
TEST_F(FontRasterizerTest, RendersCoverageInsideTheTextBox) {
  FontDefinition font;
  font.fontSize = 24;
  TextBitmap b = render("Hello", font);
  EXPECT_EQ(b.lineCount, 1);
  EXPECT_GT(b.width, 40);
  EXPECT_LT(b.width, 90);
  EXPECT_GE(b.height, 24);
  EXPECT_LT(b.height, 40);
  Box box = Coverage(b);
  ASSERT_FALSE(box.empty());
  EXPECT_LT(box.left, 4);
  EXPECT_GT(box.right, b.width - 6);
  EXPECT_GT(box.bottom - box.top, 14);  // the H stands at full cap height
}

// Catches wrapping that ignores the width, loses words, or breaks inside a
// word when a space was available; and '\n' not starting a line.
TEST_F(FontRasterizerTest, WrapsToTheWidthAndHonoursLineBreaks) {
  FontDefinition font;
  font.fontSize = 20;
  TextBitmap one = render("Hello", font);
  TextBitmap two = render("Hello\nworld", font);
  EXPECT_EQ(two.lineCount, 2);
  EXPECT_EQ(two.height, 2 * one.height);

  font.dimensionWidth = one.width + 10;
  TextBitmap wrapped = render("Hello world again", font);
  EXPECT_EQ(wrapped.width, font.dimensionWidth);
  EXPECT_EQ(wrapped.lineCount, 3);
  font.dimensionWidth = 30;  // narrower than one word: the word is cut
  EXPECT_GE(render("Extraordinary", font).lineCount, 3);
  // Ideographs break between characters without spaces.
  font.dimensionWidth = 45;
  EXPECT_GE(render("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c\xe4\xbd\xa0\xe5\xa5\xbd", font).lineCount, 2);
}

// Catches alignment applied on the wrong axis or in the wrong direction.
TEST_F(FontRasterizerTest, AlignsInsideDimensions) {
  struct Case {
    TextHAlign h;
    TextVAlign v;
    bool right, bottom, centredX, centredY;
  };
  const Case cases[] = {
      {TextHAlign::Left, TextVAlign::Top, false, false, false, false},
      {TextHAlign::Right, TextVAlign::Bottom, true, true, false, false},
      {TextHAlign::Center, TextVAlign::Center, false, false, true, true},
  };
  for (const Case& c : cases) {
    FontDefinition font;
    font.fontSize = 16;
    font.dimensionWidth = 200;
    font.dimensionHeight = 100;
    font.hAlign = c.h;
    font.vAlign = c.v;
    TextBitmap b = render("Ab", font);
    ASSERT_EQ(b.width, 200);
    ASSERT_EQ(b.height, 100);
    Box box = Coverage(b);
    ASSERT_FALSE(box.empty());
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    if (c.centredX) EXPECT_NEAR(cx, 100, 6);
    else if (c.right) EXPECT_GT(box.left, 150);
    else EXPECT_LT(box.right, 50);
    if (c.centredY) EXPECT_NEAR(cy, 50, 8);
    else if (c.bottom) EXPECT_GT(box.top, 70);
    else EXPECT_LT(box.bottom, 30);
  }
}

// Catches a fit count in bytes instead of characters, or one that lets the
// text run past the width.
TEST_F(FontRasterizerTest, FitIndexCountsCharactersThatFit) {
  FontDefinition font;
  font.fontSize = 20;
  TextBitmap hello = render("Hello", font);
  EXPECT_EQ(m_rasterizer.GetFitIndex("Hello world", font, hello.width), 5);
  EXPECT_EQ(m_rasterizer.GetFitIndex("Hello world", font, 100000), 11);
  EXPECT_EQ(m_rasterizer.GetFitIndex("h\xc3\xa9llo", font, 100000), 5);
  EXPECT_EQ(m_rasterizer.GetFitIndex("", font, 100), 0);
  EXPECT_EQ(m_rasterizer.GetFitIndex("Hello", font, 0), 0);
  engine::SetBitmapTextFitIndex(7);
  EXPECT_EQ(engine::GetBitmapTextFitIndex(), 7);
}

// Catches cached fonts handing out the wrong face or size when labels of
// several fonts take turns.
TEST_F(FontRasterizerTest, FontsTakingTurnsKeepTheirOwnMetrics) {
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf", "DejaVuSans-Bold.ttf",
                         "DejaVuSansCondensed.ttf"};
  int firstWidths[5] = {};
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 5; ++i) {
      FontDefinition font;
      font.fontPath = dir + files[i];
      font.fontSize = 18 + i;
      int width = render("Mixed fonts 123", font).width;
      if (round == 0) firstWidths[i] = width;
      else EXPECT_EQ(width, firstWidths[i]) << files[i];
    }
  EXPECT_NE(firstWidths[0], firstWidths[1]);
}

// Catches a missing font failing the label instead of falling back, and
// malformed UTF-8 being read past its end (ASan watches).
TEST_F(FontRasterizerTest, FallsBackAndSurvivesBadInput) {
  FontDefinition font;
  font.fontPath = "/no/such/font.ttf";
  EXPECT_FALSE(Coverage(render("Fallback", font)).empty());
  font.fontPath.clear();
  TextBitmap bad = render("\xff\xc3\xe4\xbd", font);
  EXPECT_GT(bad.width, 1);
  TextBitmap none;
  EXPECT_FALSE(m_rasterizer.RenderText("", font, &none));
  font.fontSize = 0;
  EXPECT_FALSE(m_rasterizer.RenderText("x", font, &none));
  EXPECT_EQ(none.pixels, nullptr);
}

}  // namespace
