// A look-at camera: eye, centre, up, a 2D offset and a scale (world units per
// screen unit) applied to the projection while the camera is active. Its
// changed flag is set when eye, centre, up or offset move and cleared when
// begin() rebuilds the view matrix. Shared by reference count (scenes, render
// groups); GL thread only.
#pragma once

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Camera : public Ref {
 public:
  // Eye (0, 0, the director's eye distance), centre (0, 0, 0), up (0, 1, 0).
  static Camera* create();

  void setEye(float x, float y, float z);
  void setCenter(float x, float y, float z);
  void setUp(float x, float y, float z);
  void setOffset(float x, float y);
  const Vec3& getEye() const { return m_eye; }
  const Vec3& getCenter() const { return m_center; }
  const Vec3& getUp() const { return m_up; }
  const Vec2& getOffset() const { return m_offset; }
  void setScale(float s) { m_scale = s; }
  float getScale() const { return m_scale; }
  bool isChanged() const { return m_changed; }
  void setChanged(bool changed) { m_changed = changed; }

  // Pushes the projection (scaled by 1/scale when the scale is not 1),
  // rebuilds the view matrix if changed and loads it as the model-view.
  void begin();
  // Pops the projection pushed by begin().
  void end();
  const Mat4& getViewMatrix() const { return m_view; }

 private:
  Camera();
  void Rebuild();

  Vec3 m_eye;
  Vec3 m_center;
  Vec3 m_up{0, 1, 0};
  Vec2 m_offset;
  float m_scale = 1.0f;
  bool m_changed = true;
  Mat4 m_view;
};

}  // namespace engine
