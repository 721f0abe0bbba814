// Plain value types of the engine: vectors, quaternion, column-major matrix,
// boxes, 2D point/size/rectangle and byte colours. Values, no ownership; any
// thread.
#pragma once

#include <cstdint>

namespace engine {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  Vec2() = default;
  Vec2(float ax, float ay) : x(ax), y(ay) {}
  Vec2 operator+(const Vec2& o) const { return Vec2(x + o.x, y + o.y); }
  Vec2 operator-(const Vec2& o) const { return Vec2(x - o.x, y - o.y); }
  Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
  Vec2 operator-() const { return Vec2(-x, -y); }
  Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
  // Exact comparison; use equals for computed values.
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2& o) const { return !(*this == o); }
  float length() const;
  float distance(const Vec2& o) const { return (*this - o).length(); }
  float dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // The tolerance is absolute. Near 1000, neighbouring floats are about 0.00006 apart, so the
  // default there accepts only identical values.
  bool equals(const Vec2& o, float eps = 1e-5f) const;
};

// The engine's 2D point is the same value as a Vec2.
using Point = Vec2;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  Vec3() = default;
  Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
  Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
  Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vec3& o) const { return !(*this == o); }
  float length() const;
  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Order matters: X cross Y is Z, and swapping the operands flips the sign.
  Vec3 cross(const Vec3& o) const { return Vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
  Vec3 normalized() const;
};

// Rotation with the scalar part w last. The default is the identity, which turns nothing. Nothing
// here keeps the length at 1, so call normalized after long chains of products, because rotate and
// Mat4::Rotation depend on it.
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
  Quat() = default;
  Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  static Quat FromAxisAngle(const Vec3& axis, float radians);
  Quat operator*(const Quat& o) const;
  Vec3 rotate(const Vec3& v) const;
  Quat normalized() const;
  // Shortest-arc spherical interpolation; t in [0, 1].
  static Quat Slerp(const Quat& a, const Quat& b, float t);
};

// 4x4 matrix, column-major: m[12], m[13], m[14] hold the translation.
struct Mat4 {
  // The element at a given column and row is m[column * 4 + row], so each run of four floats is
  // one column.
  float m[16];
  Mat4() { setIdentity(); }
  // Reads exactly 16 floats in the same column-major order. It is explicit so that a float pointer
  // never turns into a matrix unnoticed.
  explicit Mat4(const float* values);
  void setIdentity();
  static Mat4 Identity() { return Mat4(); }
  static Mat4 Translation(float x, float y, float z);
  static Mat4 Scale(float x, float y, float z);
  static Mat4 RotationZ(float radians);
  static Mat4 Rotation(const Quat& q);
  static Mat4 Orthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
  // nearZ and farZ are positive distances in front of the viewer, not Z coordinates, and must
  // differ.
  static Mat4 Perspective(float fovYRadians, float aspect, float nearZ, float farZ);
  static Mat4 LookAt(const Vec3& eye, const Vec3& center, const Vec3& up);
  Mat4 operator*(const Mat4& o) const;
  bool operator==(const Mat4& o) const;
  // Takes w as 1 and doesn't divide by the resulting w, so it suits affine matrices; a perspective
  // matrix needs that division done separately.
  Vec3 transformPoint(const Vec3& p) const;
  // Treats the point as lying at z = 0 and drops the resulting z.
  Vec2 transformPoint(const Vec2& p) const;
  // False (and identity in out) when the matrix is singular.
  bool inverse(Mat4* out) const;
  // Gives the identity for a singular matrix with no sign of failure; use inverse when that
  // matters.
  Mat4 inverted() const;
};

// Axis-aligned box given by two corners. The tests assume min is no greater than max on each axis,
// which the constructor doesn't check. Faces belong to the box, so boxes that merely touch
// intersect.
struct AABB {
  Vec3 min;
  Vec3 max;
  AABB() = default;
  AABB(const Vec3& mn, const Vec3& mx) : min(mn), max(mx) {}
  bool intersects(const AABB& o) const;
  bool containsPoint(const Vec3& p) const;
  void merge(const AABB& o);
  Vec3 center() const { return (min + max) * 0.5f; }
};

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  Size() = default;
  Size(float w, float h) : width(w), height(h) {}
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
  Size operator*(float s) const { return Size(width * s, height * s); }
};

// Stored as an origin plus a size, with the far edges computed on request, so moving origin moves
// the whole rectangle. Negative sizes are not normalized: getMaxX is then below getMinX and
// containsPoint fails for every point.
struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  float getMinX() const { return origin.x; }
  float getMaxX() const { return origin.x + size.width; }
  float getMidX() const { return origin.x + size.width * 0.5f; }
  float getMinY() const { return origin.y; }
  float getMaxY() const { return origin.y + size.height; }
  float getMidY() const { return origin.y + size.height * 0.5f; }
  bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
  // Edges count as inside.
  bool containsPoint(const Point& p) const;
  // Rectangles that only touch at an edge intersect.
  bool intersectsRect(const Rect& o) const;
  // Smallest rectangle covering both, including any gap between them.
  Rect unionWithRect(const Rect& o) const;
  // Axis-aligned box of this rectangle's four corners under the matrix.
  Rect applyTransform(const Mat4& t) const;
  // True only when the origin is zero too: an empty rectangle at (5, 0) is not zero.
  bool isZero() const { return size.width == 0.0f && size.height == 0.0f && origin.x == 0.0f && origin.y == 0.0f; }
};

// Defaults to white, which leaves colours unchanged when used as a multiplying tint.
struct Color3B {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  Color3B() = default;
  Color3B(uint8_t ar, uint8_t ag, uint8_t ab) : r(ar), g(ag), b(ab) {}
  bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color3B& o) const { return !(*this == o); }
  // Defined in Math.cpp and set up with that file's statics, so static initializers in other files
  // should not read these constants.
  static const Color3B WHITE;
  static const Color3B BLACK;
  static const Color3B RED;
  static const Color3B GREEN;
  static const Color3B BLUE;
};

struct Color4B {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  uint8_t a = 255;
  Color4B() = default;
  Color4B(uint8_t ar, uint8_t ag, uint8_t ab, uint8_t aa) : r(ar), g(ag), b(ab), a(aa) {}
  // Adds an alpha to an opaque colour; the colour channels are not multiplied by it.
  Color4B(const Color3B& c, uint8_t aa) : r(c.r), g(c.g), b(c.b), a(aa) {}
  bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4B& o) const { return !(*this == o); }
};

// Float channels where 1.0 is full intensity, as 255 is in the byte colours. Values are not
// clamped to that range.
struct Color4F {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
  Color4F() = default;
  Color4F(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}
};

constexpr float kPi = 3.14159265358979323846f;
// 90 degrees gives about 1.5708. Converting there and back may change the last bits, so don't
// compare the result exactly.
inline float DegreesToRadians(float d) { return d * (kPi / 180.0f); }
inline float RadiansToDegrees(float r) { return r * (180.0f / kPi); }

}  // namespace engine
