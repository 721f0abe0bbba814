/*
 * Implements the vector, quaternion, matrix and box arithmetic. Matrices act on column vectors, so
 * in a product the right-hand factor applies first, and quaternion products follow the same order.
 * Angles are in radians, and positive ones turn X towards Y about the Z axis. Normalizing a zero
 * vector or quaternion and inverting a singular matrix give a defined fallback instead of dividing
 * by zero.
 */
#include "engine/Math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);

float Vec2::length() const { return std::sqrt(x * x + y * y); }

// Compares each axis separately, so the accepted area is a square around the point, not a circle.
bool Vec2::equals(const Vec2& o, float eps) const {
  return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps;
}

float Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

// A zero vector comes back unchanged, so callers can't assume the result has length 1.
Vec3 Vec3::normalized() const {
  float len = length();
  if (len <= 0.0f) return *this;
  return *this * (1.0f / len);
}

// The half angle is needed because rotate applies the quaternion twice. A quarter turn about Z
// gives (0, 0, 0.7071, 0.7071). The axis need not be unit length; a zero axis gives a quaternion
// that rotates nothing.
Quat Quat::FromAxisAngle(const Vec3& axis, float radians) {
  Vec3 n = axis.normalized();
  float s = std::sin(radians * 0.5f);
  return Quat(n.x * s, n.y * s, n.z * s, std::cos(radians * 0.5f));
}

// Hamilton product; it doesn't commute. Rotating by a * b equals rotating by b, then by a.
Quat Quat::operator*(const Quat& o) const {
  return Quat(w * o.x + x * o.w + y * o.z - z * o.y,
              w * o.y - x * o.z + y * o.w + z * o.x,
              w * o.z + x * o.y - y * o.x + z * o.w,
              w * o.w - x * o.x - y * o.y - z * o.z);
}

// Expanded form of q * v * conjugate(q), valid only for a unit quaternion. For a quarter turn
// about Z and v = (1, 0, 0), t is (0, 1.414, 0), t * w is (0, 1, 0) and u cross t is (-1, 0, 0),
// which sum to (0, 1, 0).
Vec3 Quat::rotate(const Vec3& v) const {
  Vec3 u(x, y, z);
  Vec3 t = u.cross(v) * 2.0f;
  return v + t * w + u.cross(t);
}

Quat Quat::normalized() const {
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  if (len <= 0.0f) return Quat();
  float inv = 1.0f / len;
  return Quat(x * inv, y * inv, z * inv, w * inv);
}

// Expects unit quaternions, since their dot product is used as the cosine of the angle between
// them.
Quat Quat::Slerp(const Quat& a, const Quat& b0, float t) {
  Quat b = b0;
  float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so flipping b picks the shorter way: a dot of -0.5 becomes
  // 0.5, an arc of 60 degrees instead of 120.
  if (cosom < 0.0f) {
    cosom = -cosom;
    b = Quat(-b.x, -b.y, -b.z, -b.w);
  }
  float s0, s1;
  // Nearly parallel: the sine below would lose all precision.
  if (cosom > 0.9995f) {
    s0 = 1.0f - t;
    s1 = t;
  } else {
    float omega = std::acos(cosom);
    float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  return Quat(a.x * s0 + b.x * s1, a.y * s0 + b.y * s1, a.z * s0 + b.z * s1, a.w * s0 + b.w * s1).normalized();
}

Mat4::Mat4(const float* values) { std::memcpy(m, values, sizeof m); }

void Mat4::setIdentity() {
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

Mat4 Mat4::Translation(float x, float y, float z) {
  Mat4 r;
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 Mat4::Scale(float x, float y, float z) {
  Mat4 r;
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

// A quarter turn takes (1, 0) to (0, 1).
Mat4 Mat4::RotationZ(float radians) {
  Mat4 r;
  float c = std::cos(radians), s = std::sin(radians);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// Requires a unit quaternion; any other length adds scale or skew. The result turns points the
// same way as Quat::rotate.
Mat4 Mat4::Rotation(const Quat& q) {
  Mat4 r;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r.m[0] = 1 - 2 * (yy + zz);
  r.m[1] = 2 * (xy + wz);
  r.m[2] = 2 * (xz - wy);
  r.m[4] = 2 * (xy - wz);
  r.m[5] = 1 - 2 * (xx + zz);
  r.m[6] = 2 * (yz + wx);
  r.m[8] = 2 * (xz + wy);
  r.m[9] = 2 * (yz - wx);
  r.m[10] = 1 - 2 * (xx + yy);
  return r;
}

// Maps the box to -1..1 on each axis with the viewer looking down negative Z: z = -n goes to -1
// and z = -f to 1. Opposite planes must differ, or the divisions are by zero. With l = 0 and r =
// 800, x = 800 gives 2 - 1 = 1.
Mat4 Mat4::Orthographic(float l, float r, float b, float t, float n, float f) {
  Mat4 o;
  o.m[0] = 2.0f / (r - l);
  o.m[5] = 2.0f / (t - b);
  o.m[10] = -2.0f / (f - n);
  o.m[12] = -(r + l) / (r - l);
  o.m[13] = -(t + b) / (t - b);
  o.m[14] = -(f + n) / (f - n);
  return o;
}

Mat4 Mat4::Perspective(float fovY, float aspect, float n, float f) {
  Mat4 p;
  float ct = 1.0f / std::tan(fovY * 0.5f);
  // Clears the constructor's identity; m[15] in particular must be 0 so that w becomes -z alone.
  std::memset(p.m, 0, sizeof p.m);
  p.m[0] = ct / aspect;
  p.m[5] = ct;
  p.m[10] = (f + n) / (n - f);
  p.m[11] = -1.0f;
  p.m[14] = 2.0f * f * n / (n - f);
  return p;
}

// Builds a view matrix that moves eye to the origin and looks down negative Z. The camera axes
// fill the rows, which inverts the rotation without a general inverse. Eye and center must differ
// and up must not be parallel to the view direction, or the side vector is zero and the matrix is
// singular.
Mat4 Mat4::LookAt(const Vec3& eye, const Vec3& center, const Vec3& up) {
  Vec3 f = (center - eye).normalized();
  Vec3 s = f.cross(up).normalized();
  Vec3 u = s.cross(f);
  Mat4 r;
  r.m[0] = s.x;
  r.m[4] = s.y;
  r.m[8] = s.z;
  r.m[1] = u.x;
  r.m[5] = u.y;
  r.m[9] = u.z;
  r.m[2] = -f.x;
  r.m[6] = -f.y;
  r.m[10] = -f.z;
  r.m[12] = -s.dot(eye);
  r.m[13] = -u.dot(eye);
  r.m[14] = f.dot(eye);
  return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
  // A separate result keeps both operands intact while they are read, so m = m * m works.
  // Translation(10, 0, 0) * Scale(2, 2, 2) takes x = 1 to 12: scaled first, then moved.
  Mat4 r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      r.m[c * 4 + row] = m[row] * o.m[c * 4] + m[4 + row] * o.m[c * 4 + 1] + m[8 + row] * o.m[c * 4 + 2] +
                         m[12 + row] * o.m[c * 4 + 3];
    }
  }
  return r;
}

// Compares bits, not values: 0.0 and -0.0 differ. RotationZ(0) stores -0.0 in m[4], so it does not
// equal the identity.
bool Mat4::operator==(const Mat4& o) const { return std::memcmp(m, o.m, sizeof m) == 0; }

Vec3 Mat4::transformPoint(const Vec3& p) const {
  return Vec3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
              m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

Vec2 Mat4::transformPoint(const Vec2& p) const {
  return Vec2(m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]);
}

// Inverts through the adjugate: inv collects the signed cofactors, already transposed, and is then
// divided by the determinant. For Scale(2, 2, 2), inv[0] is 4 and the determinant 8, giving 0.5.
// As inv is local, out may be this matrix itself.
bool Mat4::inverse(Mat4* out) const {
  const float* a = m;
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Only an exact zero counts as singular; a nearly singular matrix passes and yields very large
  // values.
  if (det == 0.0f) {
    out->setIdentity();
    return false;
  }
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) out->m[i] = inv[i] * invDet;
  return true;
}

Mat4 Mat4::inverted() const {
  Mat4 r;
  inverse(&r);
  return r;
}

bool AABB::intersects(const AABB& o) const {
  return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
         max.z >= o.min.z;
}

bool AABB::containsPoint(const Vec3& p) const {
  return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

// A default box is the point at the origin, not an empty box, so merging into it pulls the origin
// in. Start from the first real box instead.
void AABB::merge(const AABB& o) {
  min = Vec3(std::min(min.x, o.min.x), std::min(min.y, o.min.y), std::min(min.z, o.min.z));
  max = Vec3(std::max(max.x, o.max.x), std::max(max.y, o.max.y), std::max(max.z, o.max.z));
}

bool Rect::containsPoint(const Point& p) const {
  return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
}

// Negates the four ways of lying completely apart; the strict comparisons are what let touching
// edges count.
bool Rect::intersectsRect(const Rect& o) const {
  return !(getMaxX() < o.getMinX() || o.getMaxX() < getMinX() || getMaxY() < o.getMinY() || o.getMaxY() < getMinY());
}

// An empty rectangle still contributes its origin: Rect(5, 5, 2, 2) joined with Rect() gives (0,
// 0, 7, 7).
Rect Rect::unionWithRect(const Rect& o) const {
  float l = std::min(getMinX(), o.getMinX()), b = std::min(getMinY(), o.getMinY());
  float r = std::max(getMaxX(), o.getMaxX()), t = std::max(getMaxY(), o.getMaxY());
  return Rect(l, b, r - l, t - b);
}

// All four corners are needed because a rotation can make any of them the extreme one. Rect(0, 0,
// 2, 1) after a quarter turn becomes (-1, 0, 1, 2).
Rect Rect::applyTransform(const Mat4& t) const {
  Vec2 p[4] = {t.transformPoint(Vec2(getMinX(), getMinY())), t.transformPoint(Vec2(getMaxX(), getMinY())),
               t.transformPoint(Vec2(getMinX(), getMaxY())), t.transformPoint(Vec2(getMaxX(), getMaxY()))};
  float l = p[0].x, r = p[0].x, b = p[0].y, tp = p[0].y;
  for (int i = 1; i < 4; ++i) {
    l = std::min(l, p[i].x);
    r = std::max(r, p[i].x);
    b = std::min(b, p[i].y);
    tp = std::max(tp, p[i].y);
  }
  return Rect(l, b, r - l, tp - b);
}

}  // namespace engine
