#include "engine/GLView.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

class BareView : public GLView {
 public:
  bool isOpenGLReady() const override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

struct PolicyCase {
  float w, h;
  float scale;
  float designW, designH;
};

}  // namespace

// Catches wrong thresholds of the scale factor, a lost aspect ratio when the
// height is pulled back to 640, or a view port that is not centred.
TEST(GLViewTest, ScaleFactorFitPolicy) {
  const PolicyCase cases[] = {
      {1600, 1000, 1.0f, 1024, 640},  // 1000 high: scale 1, design 1000 -> 640
      {1600, 1001, 1.5f, 1066.67f, 667.33f},
      {2560, 1439, 1.5f, 1138.57f, 640},  // 1706.67 x 959.33 is too tall: back to 640
      {2560, 1440, 2.0f, 1280, 720},
      {1280, 720, 1.0f, 1280, 720},
      {2048, 1536, 2.0f, 1024, 768},
      {800, 480, 1.0f, 800, 480},
      {3200, 1800, 2.0f, 1137.78f, 640},
  };
  for (const PolicyCase& c : cases) {
    BareView v;
    v.setFrameSize(c.w, c.h);
    v.setDesignResolutionSize(1024, 640, ResolutionPolicy::SCALE_FACTOR_FIT);
    float dw = c.designW, dh = c.designH;
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_FLOAT_EQ(v.getContentScaleFactor(), c.scale);
    EXPECT_NEAR(v.getDesignResolutionSize().width, dw, 0.01);
    EXPECT_NEAR(v.getDesignResolutionSize().height, dh, 0.01);
    EXPECT_FLOAT_EQ(v.getScaleX(), v.getScaleY());
    EXPECT_NEAR(v.getViewPortRect().origin.x + v.getViewPortRect().size.width / 2, c.w / 2, 0.5);
    EXPECT_NEAR(v.getViewPortRect().origin.y + v.getViewPortRect().size.height / 2, c.h / 2, 0.5);
  }
}

// Catches the show-all and no-border policies swapped, and frame-to-design
// touch conversion that forgets the letterbox or the flipped y axis.
TEST(GLViewTest, ShowAllNoBorderAndTouchConversion) {
  BareView v;
  v.setFrameSize(1000, 500);
  v.setDesignResolutionSize(400, 400, ResolutionPolicy::SHOW_ALL);
  EXPECT_FLOAT_EQ(v.getScaleX(), 1.25f);
  EXPECT_EQ(v.getViewPortRect(), Rect(250, 0, 500, 500));
  EXPECT_EQ(v.getVisibleSize(), Size(400, 400));
  Point p = v.convertFramePointToDesign(250, 500);  // bottom-left of the view port
  EXPECT_NEAR(p.x, 0, 1e-4);
  EXPECT_NEAR(p.y, 0, 1e-4);
  v.setDesignResolutionSize(400, 400, ResolutionPolicy::NO_BORDER);
  EXPECT_FLOAT_EQ(v.getScaleX(), 2.5f);
  EXPECT_EQ(v.getVisibleSize(), Size(400, 200));
  EXPECT_EQ(v.getVisibleOrigin(), Point(0, 100));
}
