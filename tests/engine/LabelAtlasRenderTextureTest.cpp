#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "engine/Camera.h"
#include "engine/GLProgramCache.h"
#include "engine/Image.h"
#include "engine/LabelTTF.h"
#include "engine/MatrixStack.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"
#include "engine/TextureAtlas.h"

using namespace engine;
using gltest::GLTest;
using gltest::Near;

namespace {

// Lit pixels (any channel above 128) in a frame-buffer rectangle, and their mean x.
struct Coverage {
  int count = 0;
  double meanX = 0;
};

Coverage Measure(int x0, int y0, int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  platform::ReadFramebuffer(x0, y0, w, h, px.data());
  Coverage c;
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      if (p[0] > 128 || p[1] > 128 || p[2] > 128) {
        ++c.count;
        sum += x0 + x;
      }
    }
  }
  if (c.count) c.meanX = sum / c.count;
  return c;
}

}  // namespace

// Catches labels that draw nothing, ignore their colour, spill outside their
// content size, or ignore the horizontal alignment inside wide dimensions.
TEST_F(GLTest, LabelDrawsColouredTextWhereAligned) {
  LabelTTF* left = LabelTTF::create("Hi", "", 20, Size(100, 30), TextHAlign::Left);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->getContentSize(), Size(100, 30));
  left->setAnchorPoint(Point(0, 0));
  left->setPosition(0, 60);
  left->setColor(Color3B(255, 0, 0));
  scene->addChild(left);
  LabelTTF* right = LabelTTF::create("Hi", "", 20, Size(100, 30), TextHAlign::Right);
  right->setAnchorPoint(Point(0, 0));
  right->setPosition(0, 10);
  scene->addChild(right);
  Frame();
  Coverage l = Measure(0, 60, 100, 30);
  Coverage r = Measure(0, 10, 100, 30);
  EXPECT_GT(l.count, 20);
  EXPECT_GT(r.count, 20);
  EXPECT_LT(l.meanX, 30);
  EXPECT_GT(r.meanX, 70);
  EXPECT_EQ(Measure(100, 0, 100, 100).count, 0);
  // The colour reaches the glyphs: the left label's lit pixels are red only.
  std::vector<unsigned char> px(100 * 30 * 4);
  platform::ReadFramebuffer(0, 60, 100, 30, px.data());
  for (size_t i = 0; i < px.size(); i += 4) ASSERT_LT(px[i + 1], 10);

  // A new text re-renders; a wider text covers more.
  int before = l.count;
  left->setString("Hello world");
  Frame();
  EXPECT_GT(Measure(0, 60, 100, 30).count, before);
  EXPECT_GT(left->getFitIndex(1000), 5);
  EXPECT_LT(left->getFitIndex(15), 5);
}

// Catches an atlas that draws its quads in several calls, or loses quads
// inserted in the middle.
TEST_F(GLTest, AtlasQuadsDrawInOneCall) {
  Texture2D* red = SolidTexture(2, 2, Color4B(255, 0, 0, 255));
  TextureAtlas* atlas = TextureAtlas::createWithTexture(red, 2);
  atlas->retain();
  auto quadAt = [](float x) {
    V3F_C4B_T2F_Quad q;
    q.bl.vertices = Vec3(x, 10, 0);
    q.br.vertices = Vec3(x + 10, 10, 0);
    q.tl.vertices = Vec3(x, 20, 0);
    q.tr.vertices = Vec3(x + 10, 20, 0);
    q.bl.texCoords = {0, 1};
    q.br.texCoords = {1, 1};
    q.tl.texCoords = {0, 0};
    q.tr.texCoords = {1, 0};
    return q;
  };
  ASSERT_TRUE(atlas->updateQuad(quadAt(10), 0));
  ASSERT_TRUE(atlas->updateQuad(quadAt(50), 1));
  ASSERT_TRUE(atlas->insertQuad(quadAt(30), 1));
  EXPECT_FALSE(atlas->updateQuad(quadAt(0), 9));
  EXPECT_EQ(atlas->getTotalQuads(), 3u);
  struct AtlasNode : Node {
    TextureAtlas* atlas = nullptr;
    void draw(Renderer* r, const Mat4& t, uint32_t) override {
      atlas->queue(r, t, GLProgramCache::getInstance()->getProgram(kShader_PositionTextureColor_noMVP),
                   BlendFunc::ALPHA_NON_PREMULTIPLIED);
    }
  };
  auto* node = new AtlasNode();
  node->atlas = atlas;
  scene->addChild(node);
  node->release();
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 1u);
  for (int x : {15, 35, 55}) EXPECT_PRED2(Near, Pixel(x, 15), Color4B(255, 0, 0, 255)) << x;
  EXPECT_PRED2(Near, Pixel(25, 15), Color4B(0, 0, 0, 255));
  scene->removeChild(node);
  atlas->release();
}

// Catches an atlas with more quads than 16-bit indices reach drawn as one
// call (the quads past the index range are lost) instead of being split.
TEST_F(GLTest, AtlasLargerThanIndexRangeSplits) {
  Texture2D* red = SolidTexture(2, 2, Color4B(255, 0, 0, 255));
  const size_t count = Renderer::kMaxBatchQuads + 10;
  TextureAtlas* atlas = TextureAtlas::createWithTexture(red, count);
  atlas->retain();
  V3F_C4B_T2F_Quad q;
  q.bl.texCoords = {0, 1};
  q.br.texCoords = {1, 1};
  q.tl.texCoords = {0, 0};
  q.tr.texCoords = {1, 0};
  for (size_t i = 0; i < count; ++i) {
    // Only the last quad lands at x = 150; the rest pile up at x = 10.
    const float x = i + 1 == count ? 150.0f : 10.0f;
    q.bl.vertices = Vec3(x, 10, 0);
    q.br.vertices = Vec3(x + 10, 10, 0);
    q.tl.vertices = Vec3(x, 20, 0);
    q.tr.vertices = Vec3(x + 10, 20, 0);
    ASSERT_TRUE(atlas->updateQuad(q, i));
  }
  struct AtlasNode : Node {
    TextureAtlas* atlas = nullptr;
    void draw(Renderer* r, const Mat4& t, uint32_t) override {
      atlas->queue(r, t, GLProgramCache::getInstance()->getProgram(kShader_PositionTextureColor_noMVP),
                   BlendFunc::ALPHA_NON_PREMULTIPLIED);
    }
  };
  auto* node = new AtlasNode();
  node->atlas = atlas;
  scene->addChild(node);
  node->release();
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 2u);
  EXPECT_PRED2(Near, Pixel(155, 15), Color4B(255, 0, 0, 255));
  EXPECT_PRED2(Near, Pixel(15, 15), Color4B(255, 0, 0, 255));
  scene->removeChild(node);
  atlas->release();
}

// Catches a render texture drawn upside down, drawn into the screen instead
// of the texture, or a screen view port not restored after end().
TEST_F(GLTest, RenderTextureCapturesAndShows) {
  RenderTexture* rt = RenderTexture::create(40, 20);
  ASSERT_NE(rt, nullptr);
  Sprite* top = Sprite::createWithTexture(SolidTexture(40, 10, Color4B(255, 0, 0, 255)));
  top->setAnchorPoint(Point(0, 0));
  top->setPosition(0, 10);  // the upper half of the texture
  top->retain();
  rt->beginWithClear(0, 0, 1, 1);
  top->visit();
  rt->end();
  top->release();
  Image* img = rt->newImage();
  ASSERT_NE(img, nullptr);
  const unsigned char* first = img->getData();                          // top-left
  const unsigned char* last = img->getData() + (40 * 19 + 5) * 4;       // bottom row
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[2], 0);
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[2], 255);

  rt->setPosition(100, 50);  // centred there
  scene->addChild(rt);
  Frame();
  EXPECT_PRED2(Near, Pixel(100, 55), Color4B(255, 0, 0, 255));
  EXPECT_PRED2(Near, Pixel(100, 45), Color4B(0, 0, 255, 255));
  EXPECT_PRED2(Near, Pixel(150, 50), Color4B(0, 0, 0, 255));
  // The whole screen is still drawn to after the off-screen pass.
  EXPECT_PRED2(Near, Pixel(180, 50), Color4B(0, 0, 0, 255));
}

namespace {

// Draws its children through a camera, as the game scene does.
class CameraScene : public Scene {
 public:
  static CameraScene* create() {
    auto* s = new CameraScene();
    s->init();
    s->m_camera = Camera::create();
    s->m_camera->retain();
    s->autorelease();
    return s;
  }
  ~CameraScene() override { m_camera->release(); }
  void visit(Renderer* renderer, const Mat4&, uint32_t) override {
    MatrixStack* ms = Director::getInstance()->getMatrixStack();
    ms->push(MatrixStackType::MODELVIEW);
    ms->loadIdentity(MatrixStackType::MODELVIEW);
    bool changed = m_camera->isChanged();
    m_camera->begin();
    Node::visit(renderer, ms->get(MatrixStackType::MODELVIEW), changed ? static_cast<uint32_t>(kFlagTransformDirty) : 0u);
    renderer->render();
    m_camera->end();
    ms->pop(MatrixStackType::MODELVIEW);
  }
  Camera* m_camera = nullptr;
};

}  // namespace

// Catches a camera whose view does not centre on its eye, whose scale is not
// applied to the projection, or whose changed flag never clears.
TEST_F(GLTest, CameraCentresOnEyeAndScalesProjection) {
  CameraScene* cs = CameraScene::create();
  director->replaceScene(cs);
  Sprite* s = Sprite::createWithTexture(SolidTexture(10, 10, Color4B(0, 255, 0, 255)));
  s->setPosition(500, 300);
  cs->addChild(s);
  cs->m_camera->setEye(500, 300, director->getZEye());
  cs->m_camera->setCenter(500, 300, 0);
  Frame();
  EXPECT_FALSE(cs->m_camera->isChanged());
  EXPECT_PRED2(Near, Pixel(100, 50), Color4B(0, 255, 0, 255));  // world (500, 300) at the centre
  EXPECT_PRED2(Near, Pixel(107, 50), Color4B(0, 0, 0, 255));
  // The world rectangle a camera shows follows from the current matrices as
  // (-M12 - 1/P0, -M13 - 1/P5) with size (2/P0, 2/P5).
  MatrixStack* ms = director->getMatrixStack();
  ms->push(MatrixStackType::MODELVIEW);
  cs->m_camera->setScale(2.0f);
  cs->m_camera->begin();
  const float* P = ms->get(MatrixStackType::PROJECTION).m;
  const float* M = ms->get(MatrixStackType::MODELVIEW).m;
  EXPECT_NEAR(-M[12] - 1 / P[0], 500 - gltest::kWidth, 1e-3);   // 2 world units per pixel
  EXPECT_NEAR(-M[13] - 1 / P[5], 300 - gltest::kHeight, 1e-3);
  EXPECT_NEAR(2 / P[0], 2 * gltest::kWidth, 1e-3);
  cs->m_camera->end();
  ms->pop(MatrixStackType::MODELVIEW);

  cs->m_camera->setScale(0.5f);  // half a world unit per screen unit: twice as large
  Frame();
  EXPECT_PRED2(Near, Pixel(108, 50), Color4B(0, 255, 0, 255));
  EXPECT_PRED2(Near, Pixel(112, 50), Color4B(0, 0, 0, 255));
}
