#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../engine/GLTestSupport.h"
#include "engine/Scene.h"
#include "platform/GLViewEGL.h"

using namespace engine;
using gltest::GLTest;

namespace {

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

}  // namespace

// Catches a screenshot written upside down, with swapped channels or as a PNG
// another decoder cannot read: a green block in the top-left corner must read
// back green at the top-left through an independent zlib-only decoder.
TEST_F(GLTest, ScreenshotIsAReadableTopDownPNG) {
  LayerColor* block = LayerColor::create(Color4B(0, 255, 0, 255), 20, 10);
  block->setPosition(0, gltest::kHeight - 10);
  scene->addChild(block);
  LayerColor* blue = LayerColor::create(Color4B(0, 0, 255, 255), 20, 10);
  blue->setPosition(gltest::kWidth - 20, 0);
  scene->addChild(blue);
  Frame();
  std::string path = std::string(GAMECORE_BINARY_DIR) + "/screenshot_test.png";
  ASSERT_TRUE(platform::SaveScreenshotPNG(*gltest::SharedView(), path.c_str()));
  std::string reader = std::string("python3 ") + GAMECORE_SOURCE_DIR + "/tests/platform/read_png_pixel.py " + path;
  EXPECT_EQ(RunCommand(reader + " 5 5"), "200 100 0 255 0 255\n");
  EXPECT_EQ(RunCommand(reader + " 195 95"), "200 100 0 0 255 255\n");
  EXPECT_EQ(RunCommand(reader + " 100 50"), "200 100 0 0 0 255\n");
  std::remove(path.c_str());
  EXPECT_FALSE(platform::SaveScreenshotPNG(*gltest::SharedView(), "/nonexistent-dir/x.png"));
}
