#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GLTestSupport.h"
#include "engine/GLProgramCache.h"
#include "engine/Image.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"
#include "engine/TextureCache.h"

using namespace engine;
using gltest::GLTest;
using gltest::Near;

namespace {

struct FormatCase {
  const char* name;
  PixelFormat format;
  std::vector<unsigned char> texel;  // one pixel in the format's byte order
  Color4B expected;
  bool a8Program;
};

class TextureFormatTest : public GLTest, public ::testing::WithParamInterface<FormatCase> {};

std::vector<unsigned char> Repeat(const std::vector<unsigned char>& texel, int count) {
  std::vector<unsigned char> out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), texel.begin(), texel.end());
  return out;
}

void PutU32(std::vector<unsigned char>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// A PVR version 3 file of one uncompressed RGBA8888 surface.
std::vector<unsigned char> MakePVR3(int w, int h, Color4B c) {
  std::vector<unsigned char> v;
  PutU32(v, 0x03525650);  // version
  PutU32(v, 0);           // flags
  PutU32(v, 0x61626772);  // channel order r g b a
  PutU32(v, 0x08080808);  // 8 bits each
  PutU32(v, 0);           // colour space
  PutU32(v, 0);           // channel type
  PutU32(v, static_cast<uint32_t>(h));
  PutU32(v, static_cast<uint32_t>(w));
  PutU32(v, 1);  // depth
  PutU32(v, 1);  // surfaces
  PutU32(v, 1);  // faces
  PutU32(v, 1);  // mipmaps
  PutU32(v, 0);  // metadata bytes
  for (int i = 0; i < w * h; ++i) {
    v.push_back(c.r);
    v.push_back(c.g);
    v.push_back(c.b);
    v.push_back(c.a);
  }
  return v;
}

}  // namespace

// Catches a pixel layout uploaded with the wrong GL format or type, or rows
// misaligned for formats whose rows are not a multiple of four bytes.
TEST_P(TextureFormatTest, UploadsAndSamples) {
  const FormatCase& c = GetParam();
  const int w = 3, h = 3;  // odd widths break a four-byte unpack alignment
  std::vector<unsigned char> px = Repeat(c.texel, w * h);
  Texture2D* t = Own(new Texture2D());
  ASSERT_TRUE(t->initWithData(px.data(), px.size(), c.format, w, h, Size()));
  EXPECT_EQ(t->getMemoryBytes(), px.size());
  Sprite* s = Sprite::createWithTexture(t);
  s->setScale(10);
  s->setPosition(50, 50);
  if (c.a8Program) s->setGLProgram(GLProgramCache::getInstance()->getProgram(kShader_PositionTextureA8Color));
  scene->addChild(s);
  Frame();
  EXPECT_PRED2(Near, Pixel(50, 50), c.expected) << c.name;
  EXPECT_PRED2(Near, Pixel(61, 61), c.expected) << c.name;  // last row and column
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextureFormatTest,
    ::testing::Values(FormatCase{"RGBA8888", PixelFormat::RGBA8888, {10, 200, 30, 255}, Color4B(10, 200, 30, 255), false},
                      FormatCase{"RGB888", PixelFormat::RGB888, {0, 0, 255}, Color4B(0, 0, 255, 255), false},
                      // 0xF800: full red in 5-6-5, stored little-endian.
                      FormatCase{"RGB565", PixelFormat::RGB565, {0x00, 0xF8}, Color4B(255, 0, 0, 255), false},
                      // 0x0F0F: green and alpha full in 4-4-4-4.
                      FormatCase{"RGBA4444", PixelFormat::RGBA4444, {0x0F, 0x0F}, Color4B(0, 255, 0, 255), false},
                      // Text: the vertex colour (white) where the coverage is full.
                      FormatCase{"A8", PixelFormat::A8, {255}, Color4B(255, 255, 255, 255), true}));

// Catches a bad data length accepted (reading past the buffer) and PVR
// headers misread; a truncated PVR must fail rather than upload garbage.
TEST_F(GLTest, PVRDataAndRejectedInputs) {
  std::vector<unsigned char> pvr = MakePVR3(4, 4, Color4B(0, 255, 255, 255));
  ASSERT_TRUE(Texture2D::IsPVRData(pvr.data(), pvr.size()));
  Texture2D* t = Own(new Texture2D());
  ASSERT_TRUE(t->initWithPVRData(pvr.data(), pvr.size()));
  EXPECT_EQ(t->getPixelsWide(), 4);
  Sprite* s = Sprite::createWithTexture(t);
  s->setScale(5);
  s->setPosition(30, 30);
  scene->addChild(s);
  Frame();
  EXPECT_PRED2(Near, Pixel(30, 30), Color4B(0, 255, 255, 255));

  Texture2D* bad = Own(new Texture2D());
  EXPECT_FALSE(bad->initWithPVRData(pvr.data(), pvr.size() - 10));
  EXPECT_FALSE(bad->initWithPVRData(pvr.data(), 20));
  unsigned char few[8] = {};
  EXPECT_FALSE(bad->initWithData(few, sizeof few, PixelFormat::RGBA8888, 2, 2, Size()));
  EXPECT_FALSE(bad->initWithData(few, sizeof few, PixelFormat::RGBA8888, 0, 2, Size()));
  EXPECT_EQ(bad->getName(), 0u);
}

// Catches texture memory not counted, not returned when a texture dies, and
// the unused-texture sweep freeing textures that sprites still use.
TEST_F(GLTest, TextureMemoryAndUnusedSweep) {
  size_t before = Texture2D::getTotalTextureMemory();
  TextureCache* cache = director->getTextureCache();
  std::vector<unsigned char> px(8 * 4 * 4, 255);
  Image img;
  ASSERT_TRUE(img.initWithRawData(px.data(), 8, 4, PixelFormat::RGBA8888));
  Texture2D* used = cache->addImage(&img, "used");
  cache->addImage(&img, "unused");
  EXPECT_EQ(cache->addImage(&img, "used"), used);
  EXPECT_EQ(Texture2D::getTotalTextureMemory(), before + 2 * 128);
  Sprite* s = Sprite::createWithTexture(used);
  scene->addChild(s);
  director->recycleUnusedResources();
  EXPECT_EQ(cache->getTextureForKey("used"), used);
  EXPECT_EQ(cache->getTextureForKey("unused"), nullptr);
  EXPECT_EQ(Texture2D::getTotalTextureMemory(), before + 128);
  scene->removeChild(s);
  AutoreleasePool::GetCurrent()->clear();
  cache->removeTextureForKey("used");
  EXPECT_EQ(Texture2D::getTotalTextureMemory(), before);
}

// Catches textures that stay dead after the GL context is lost: after a new
// context and the reload, a sprite made before still draws its pixels.
TEST_F(GLTest, TexturesSurviveContextLoss) {
  Texture2D* t = SolidTexture(6, 6, Color4B(200, 100, 50, 255));
  Sprite* s = Sprite::createWithTexture(t);
  s->setPosition(40, 40);
  scene->addChild(s);
  Frame();
  ASSERT_PRED2(Near, Pixel(40, 40), Color4B(200, 100, 50, 255));

  delete gltest::SharedView();
  gltest::SharedView() = platform::GLViewEGL::CreateHeadless(gltest::kWidth, gltest::kHeight).release();
  ASSERT_NE(gltest::SharedView(), nullptr);
  gltest::SharedView()->setDesignResolutionSize(gltest::kWidth, gltest::kHeight, ResolutionPolicy::SHOW_ALL);
  director->setOpenGLView(gltest::SharedView());
  director->reloadGLResources();
  Frame();
  EXPECT_PRED2(Near, Pixel(40, 40), Color4B(200, 100, 50, 255));
}

// Catches file textures decoded upside down or with channels swapped, and a
// cache that loads the same path twice: a PNG written by Python's zlib.
TEST_F(GLTest, TextureCacheLoadsPNGFileOnce) {
  const std::string path = std::string(GAMECORE_TEST_DATA) + "/engine/strip_4x2.png";
  TextureCache* cache = director->getTextureCache();
  Texture2D* t = cache->addImage(path);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cache->addImage(path), t);
  EXPECT_EQ(t->getPixelsWide(), 4);
  EXPECT_EQ(t->getReloadPath(), path);
  t->setAliasTexParameters();
  Sprite* s = Sprite::create(path);
  ASSERT_NE(s, nullptr);
  s->setScale(10);
  s->setPosition(100, 50);
  scene->addChild(s);
  Frame();
  EXPECT_PRED2(Near, Pixel(85, 55), Color4B(255, 0, 0, 255));
  EXPECT_PRED2(Near, Pixel(95, 55), Color4B(0, 255, 0, 255));
  EXPECT_PRED2(Near, Pixel(105, 55), Color4B(0, 0, 255, 255));
  EXPECT_PRED2(Near, Pixel(85, 45), Color4B(0, 0, 0, 255));  // half-transparent black over black
  EXPECT_EQ(cache->addImage(std::string(GAMECORE_TEST_DATA) + "/engine/missing.png"), nullptr);
  scene->removeChild(s);
  AutoreleasePool::GetCurrent()->clear();
  cache->removeTextureForKey(path);
}
