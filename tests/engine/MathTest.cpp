#include "engine/Math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

// Catches a row-major mix-up: translation must sit in elements 12..14 and
// products must apply the right-hand matrix first.
TEST(MathTest, ColumnMajorComposition) {
  Mat4 t = Mat4::Translation(10, 20, 0);
  EXPECT_EQ(t.m[12], 10);
  EXPECT_EQ(t.m[13], 20);
  Mat4 r = Mat4::RotationZ(DegreesToRadians(90));
  Vec2 p = (t * r).transformPoint(Vec2(1, 0));
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 21, 1e-5);
  Vec2 q = (r * t).transformPoint(Vec2(1, 0));
  EXPECT_NEAR(q.x, -20, 1e-4);
  EXPECT_NEAR(q.y, 11, 1e-4);
}

// Catches a wrong cofactor in the inverse and singular matrices reported as invertible.
TEST(MathTest, InverseRoundTripsAndRejectsSingular) {
  Mat4 m = Mat4::Translation(3, -4, 5) * Mat4::Rotation(Quat::FromAxisAngle(Vec3(1, 2, 3), 0.7f)) *
           Mat4::Scale(2, 3, 4);
  Mat4 inv;
  ASSERT_TRUE(m.inverse(&inv));
  Mat4 id = m * inv;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;
  EXPECT_FALSE(Mat4::Scale(1, 0, 1).inverse(&inv));
}

// Catches an ortho projection that maps the corners of the view box anywhere but -1..1.
TEST(MathTest, OrthographicMapsBoxToClipSpace) {
  Mat4 o = Mat4::Orthographic(0, 200, 0, 100, -1, 1);
  Vec3 a = o.transformPoint(Vec3(0, 0, 0));
  Vec3 b = o.transformPoint(Vec3(200, 100, 0));
  EXPECT_NEAR(a.x, -1, 1e-6);
  EXPECT_NEAR(a.y, -1, 1e-6);
  EXPECT_NEAR(b.x, 1, 1e-6);
  EXPECT_NEAR(b.y, 1, 1e-6);
}

// Catches the quaternion rotating the wrong way and slerp leaving the unit sphere.
TEST(MathTest, QuaternionRotateAndSlerp) {
  Quat q = Quat::FromAxisAngle(Vec3(0, 0, 1), kPi / 2);
  Vec3 v = q.rotate(Vec3(1, 0, 0));
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
  Quat h = Quat::Slerp(Quat(), q, 0.5f);
  Vec3 w = h.rotate(Vec3(1, 0, 0));
  EXPECT_NEAR(w.x, std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(w.y, std::sqrt(0.5f), 1e-5);
}

// Catches open-interval tests: rectangles touching at an edge intersect, edges contain.
TEST(MathTest, RectEdgesAndTransformedBounds) {
  Rect a(0, 0, 10, 10);
  EXPECT_TRUE(a.intersectsRect(Rect(10, 10, 5, 5)));
  EXPECT_FALSE(a.intersectsRect(Rect(10.5f, 0, 5, 5)));
  EXPECT_TRUE(a.containsPoint(Point(10, 0)));
  EXPECT_FALSE(a.containsPoint(Point(10.01f, 0)));
  Rect r = Rect(0, 0, 10, 20).applyTransform(Mat4::RotationZ(DegreesToRadians(90)));
  EXPECT_NEAR(r.origin.x, -20, 1e-4);
  EXPECT_NEAR(r.size.width, 20, 1e-4);
  EXPECT_NEAR(r.size.height, 10, 1e-4);
  AABB box(Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_TRUE(box.intersects(AABB(Vec3(1, 1, 1), Vec3(2, 2, 2))));
  EXPECT_FALSE(box.intersects(AABB(Vec3(1.1f, 0, 0), Vec3(2, 2, 2))));
}
