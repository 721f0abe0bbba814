#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

using namespace engine;
using gltest::GLTest;
using gltest::Near;

namespace {

const Color4B kRed(255, 0, 0, 255);
const Color4B kBlue(0, 0, 255, 255);
const Color4B kBlack(0, 0, 0, 255);

struct PlacementCase {
  const char* name;
  Point anchor;
  float rotation;
  int inX, inY;    // a pixel the sprite must cover
  int outX, outY;  // a pixel it must leave alone
};

class SpritePlacementTest : public GLTest, public ::testing::WithParamInterface<PlacementCase> {};

}  // namespace

// Catches a wrong anchor offset, rotation direction (clockwise on screen) or
// rotation pivot in the node transform: a 20x10 sprite at (50, 30).
TEST_P(SpritePlacementTest, CoversExpectedPixels) {
  const PlacementCase& c = GetParam();
  Sprite* s = Sprite::createWithTexture(SolidTexture(20, 10, kRed));
  s->setAnchorPoint(c.anchor);
  s->setRotation(c.rotation);
  s->setPosition(50, 30);
  scene->addChild(s);
  Frame();
  EXPECT_PRED2(Near, Pixel(c.inX, c.inY), kRed) << c.name;
  EXPECT_PRED2(Near, Pixel(c.outX, c.outY), kBlack) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpritePlacementTest,
    ::testing::Values(PlacementCase{"bottom-left anchor", Point(0, 0), 0, 68, 38, 48, 35},
                      PlacementCase{"centre anchor", Point(0.5f, 0.5f), 0, 41, 26, 61, 30},
                      // Clockwise about the bottom-left corner: the sprite hangs below y = 30.
                      PlacementCase{"rotated 90 about corner", Point(0, 0), 90, 55, 12, 60, 35},
                      PlacementCase{"rotated 90 about centre", Point(0.5f, 0.5f), 90, 50, 38, 58, 30}));

// Catches z order ignored, ties not kept in order of arrival, or negative-z
// children drawn above their parent.
TEST_F(GLTest, ZOrderThenArrivalOrder) {
  Texture2D* red = SolidTexture(10, 10, kRed);
  Texture2D* blue = SolidTexture(10, 10, kBlue);
  // Higher z added first still ends on top.
  Sprite* a = Sprite::createWithTexture(red);
  Sprite* b = Sprite::createWithTexture(blue);
  a->setPosition(20, 20);
  b->setPosition(22, 20);
  scene->addChild(a, 1);
  scene->addChild(b, 0);
  // Equal z: the later arrival is on top.
  Sprite* c = Sprite::createWithTexture(red);
  Sprite* d = Sprite::createWithTexture(blue);
  c->setPosition(60, 20);
  d->setPosition(62, 20);
  scene->addChild(c, 5);
  scene->addChild(d, 5);
  // A child with negative z sits under its parent.
  Sprite* parent = Sprite::createWithTexture(red);
  parent->setPosition(100, 20);
  Sprite* under = Sprite::createWithTexture(blue);
  under->setAnchorPoint(Point(0, 0));
  under->setPosition(2, 0);
  parent->addChild(under, -1);
  scene->addChild(parent);
  Frame();
  EXPECT_PRED2(Near, Pixel(21, 20), kRed);
  EXPECT_PRED2(Near, Pixel(61, 20), kBlue);
  EXPECT_PRED2(Near, Pixel(101, 20), kRed);
  EXPECT_PRED2(Near, Pixel(106, 18), kBlue);  // where only the child is

  // Raising a node's z later re-sorts on the next frame.
  d->setLocalZOrder(4);
  Frame();
  EXPECT_PRED2(Near, Pixel(61, 20), kRed);
}

// Catches opacity not reaching the vertex colours, the wrong default blend for
// straight-alpha textures, and a blend function change that does not apply.
TEST_F(GLTest, OpacityAndBlendFunction) {
  Sprite* half = Sprite::createWithTexture(SolidTexture(10, 10, Color4B(255, 255, 255, 255)));
  half->setPosition(20, 20);
  half->setOpacity(128);
  scene->addChild(half);
  Texture2D* dim = SolidTexture(10, 10, Color4B(100, 0, 0, 255));
  Sprite* base = Sprite::createWithTexture(dim);
  Sprite* add = Sprite::createWithTexture(SolidTexture(10, 10, Color4B(0, 100, 0, 255)));
  base->setPosition(60, 20);
  add->setPosition(60, 20);
  add->setBlendFunc(BlendFunc::ADDITIVE);
  scene->addChild(base);
  scene->addChild(add);
  // Colour tints the texture.
  Sprite* tinted = Sprite::createWithTexture(SolidTexture(10, 10, Color4B(255, 255, 255, 255)));
  tinted->setPosition(100, 20);
  tinted->setColor(Color3B(0, 255, 0));
  scene->addChild(tinted);
  Frame();
  EXPECT_PRED2(Near, Pixel(20, 20), Color4B(128, 128, 128, 255));
  EXPECT_PRED2(Near, Pixel(60, 20), Color4B(100, 100, 0, 255));
  EXPECT_PRED2(Near, Pixel(100, 20), Color4B(0, 255, 0, 255));
}

// Catches flipping that mirrors geometry instead of texture coordinates, or
// sub-rectangles taken from the wrong rows (texture rows run top-down).
TEST_F(GLTest, TextureRectAndFlip) {
  // 2x2 texture: top row red, blue; bottom row green, white.
  const unsigned char px[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
  Texture2D* t = Own(new Texture2D());
  ASSERT_TRUE(t->initWithData(px, sizeof px, PixelFormat::RGBA8888, 2, 2, Size()));
  t->setAliasTexParameters();
  Sprite* whole = Sprite::createWithTexture(t);
  whole->setScale(10);
  whole->setPosition(30, 50);
  scene->addChild(whole);
  Sprite* flipped = Sprite::createWithTexture(t);
  flipped->setScale(10);
  flipped->setPosition(80, 50);
  flipped->setFlipX(true);
  scene->addChild(flipped);
  Sprite* corner = Sprite::createWithTexture(t, Rect(1, 0, 1, 1));  // the blue texel
  corner->setScale(10);
  corner->setPosition(130, 50);
  scene->addChild(corner);
  Frame();
  EXPECT_PRED2(Near, Pixel(25, 55), kRed);                       // top-left
  EXPECT_PRED2(Near, Pixel(35, 45), Color4B(255, 255, 255, 255));  // bottom-right
  EXPECT_PRED2(Near, Pixel(75, 55), kBlue);
  EXPECT_PRED2(Near, Pixel(130, 50), kBlue);
}

// Catches batching that joins different textures or blend states, or fails to
// join a run of equal ones: the draw-call counter of the frame tells.
TEST_F(GLTest, ConsecutiveQuadsShareDrawCalls) {
  Texture2D* a = SolidTexture(4, 4, kRed);
  Texture2D* b = SolidTexture(4, 4, kBlue);
  for (int i = 0; i < 10; ++i) {
    Sprite* s = Sprite::createWithTexture(a);
    s->setPosition(5.0f + i * 5, 10);
    scene->addChild(s);
  }
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 1u);

  Texture2D* order[] = {b, a, a, b};  // runs: a(10) b a a b -> 4 runs
  for (Texture2D* t : order) scene->addChild(Sprite::createWithTexture(t));
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 4u);

  Sprite* additive = Sprite::createWithTexture(b);
  additive->setBlendFunc(BlendFunc::ADDITIVE);
  scene->addChild(additive);  // same texture as the last, other blend
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 5u);

  // A colour layer draws on its own and splits the run around it.
  scene->addChild(LayerColor::create(Color4B(0, 0, 0, 0), 1, 1), -1);
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 6u);
}

namespace {

// Culls against a fixed rectangle, as the game scene does with its camera view.
class FixedViewScene : public Scene {
 public:
  static FixedViewScene* create() {
    auto* s = new FixedViewScene();
    s->init();
    s->autorelease();
    return s;
  }
  Rect getVisibleRect() const override { return Rect(0, 0, 100, 100); }
};

}  // namespace

// Catches culling that ignores the scene's visible rectangle, culls nodes
// without a pick type, or still visits the children of a culled node.
TEST_F(GLTest, PickableNodesOutsideVisibleRectAreCulled) {
  FixedViewScene* view = FixedViewScene::create();
  director->replaceScene(view);
  Texture2D* red = SolidTexture(10, 10, kRed);
  Sprite* culled = Sprite::createWithTexture(red);
  culled->setPosition(150, 50);
  culled->setPickType(1);
  Sprite* child = Sprite::createWithTexture(red);
  child->setPosition(-60, 0);  // would be on screen at x = 95
  culled->addChild(child);
  view->addChild(culled);
  Sprite* unpickable = Sprite::createWithTexture(red);
  unpickable->setPosition(150, 20);
  view->addChild(unpickable);
  Sprite* inside = Sprite::createWithTexture(red);
  inside->setPosition(50, 50);
  inside->setPickType(1);
  view->addChild(inside);
  Frame();
  EXPECT_PRED2(Near, Pixel(150, 50), kBlack);
  EXPECT_PRED2(Near, Pixel(95, 45), kBlack);
  EXPECT_PRED2(Near, Pixel(150, 20), kRed);
  EXPECT_PRED2(Near, Pixel(50, 50), kRed);

  // Straddling the edge still intersects and is drawn.
  culled->setPosition(103, 50);
  Frame();
  EXPECT_PRED2(Near, Pixel(103, 50), kRed);
}

// Catches a batch that overruns the 16-bit index range instead of splitting,
// and quads after the split drawn from the wrong part of the vertex buffer.
TEST_F(GLTest, BatchLargerThanIndexRangeSplits) {
  Texture2D* red = SolidTexture(2, 2, kRed);
  const int count = static_cast<int>(Renderer::kMaxBatchQuads) + 100;
  for (int i = 0; i < count; ++i) {
    Sprite* s = Sprite::createWithTexture(red);
    // Only the last sprite lands at (150, 50); the rest pile up at (10, 10).
    s->setPosition(i == count - 1 ? Point(150, 50) : Point(10, 10));
    scene->addChild(s);
  }
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 2u);
  EXPECT_PRED2(Near, Pixel(150, 50), kRed);
  EXPECT_PRED2(Near, Pixel(10, 10), kRed);
}

// Catches an explicitly set node transform that is ignored or not propagated
// to children, and one that sticks after it is cleared.
TEST_F(GLTest, ExplicitNodeTransform) {
  Node* holder = Node::create();
  Sprite* s = Sprite::createWithTexture(SolidTexture(10, 10, kBlue));
  holder->addChild(s);
  scene->addChild(holder);
  holder->setPosition(20, 20);
  holder->setNodeToParentTransform(Mat4::Translation(150, 60, 0) * Mat4::Scale(2, 2, 1));
  Frame();
  EXPECT_PRED2(Near, Pixel(158, 68), kBlue);  // scaled to 20x20 around (150, 60)
  EXPECT_PRED2(Near, Pixel(20, 20), kBlack);
  holder->clearNodeToParentTransform();
  Frame();
  EXPECT_PRED2(Near, Pixel(20, 20), kBlue);
  EXPECT_PRED2(Near, Pixel(158, 68), kBlack);
}

namespace {

// Draws its children under its own projection, as a 3D camera node does.
class ProjectionNode : public Node {
 public:
  static ProjectionNode* create() {
    auto* n = new ProjectionNode();
    n->init();
    n->autorelease();
    return n;
  }
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override {
    MatrixStack* ms = Director::getInstance()->getMatrixStack();
    ms->push(MatrixStackType::PROJECTION);
    ms->load(MatrixStackType::PROJECTION, m_shift * ms->get(MatrixStackType::PROJECTION));
    Node::visit(renderer, parentTransform, parentFlags);
    ms->pop(MatrixStackType::PROJECTION);
  }
  Mat4 m_shift;
};

}  // namespace

// Catches quads joined across a projection change (drawn with the wrong one),
// the projection not restored for quads after the pop, and an equal
// projection loaded again that needlessly splits the run.
TEST_F(GLTest, ProjectionChangeSplitsBatches) {
  Texture2D* red = SolidTexture(6, 6, kRed);
  Sprite* before = Sprite::createWithTexture(red);
  before->setPosition(20, 80);
  scene->addChild(before);
  ProjectionNode* holder = ProjectionNode::create();
  holder->m_shift = Mat4::Translation(0.5f, 0, 0);  // a quarter of the width to the right
  Sprite* inside = Sprite::createWithTexture(red);
  inside->setPosition(20, 50);
  holder->addChild(inside);
  scene->addChild(holder);
  Sprite* after = Sprite::createWithTexture(red);
  after->setPosition(20, 20);
  scene->addChild(after);
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 3u);
  EXPECT_PRED2(Near, Pixel(20, 80), kRed);
  EXPECT_PRED2(Near, Pixel(20 + gltest::kWidth / 4, 50), kRed);
  EXPECT_PRED2(Near, Pixel(20, 50), kBlack);
  EXPECT_PRED2(Near, Pixel(20, 20), kRed);
  EXPECT_PRED2(Near, Pixel(20 + gltest::kWidth / 4, 20), kBlack);

  holder->m_shift = Mat4();
  Frame();
  EXPECT_EQ(director->getDrawCallsLastFrame(), 1u);
  EXPECT_PRED2(Near, Pixel(20, 50), kRed);
  EXPECT_PRED2(Near, Pixel(20 + gltest::kWidth / 4, 50), kBlack);
}
