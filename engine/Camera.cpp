/*
 * Setters only store values and mark the view stale, so several moves before begin() cost one
 * LookAt. Each begin() needs its end(), which pops the projection entry. The model-view is
 * overwritten rather than pushed, so a caller that needs the old one must save it.
 */
#include "engine/Camera.h"

#include <cmath>

#include "engine/Director.h"

namespace engine {

// Below this the scale is treated as exactly 1 and the projection left alone.
static constexpr float kScaleEpsilon = 0.001f;

Camera::Camera() : m_eye(0, 0, Director::getInstance()->getZEye()) {}

Camera* Camera::create() {
  Camera* c = new Camera();
  c->autorelease();
  return c;
}

void Camera::setEye(float x, float y, float z) {
  m_eye = Vec3(x, y, z);
  m_changed = true;
}

void Camera::setCenter(float x, float y, float z) {
  m_center = Vec3(x, y, z);
  m_changed = true;
}

void Camera::setUp(float x, float y, float z) {
  m_up = Vec3(x, y, z);
  m_changed = true;
}

void Camera::setOffset(float x, float y) {
  m_offset = Vec2(x, y);
  m_changed = true;
}

void Camera::Rebuild() {
  // Moving eye and centre by the same offset pans without turning the view.
  Vec3 off(m_offset.x, m_offset.y, 0);
  m_view = Mat4::LookAt(m_eye + off, m_center + off, m_up);
  m_changed = false;
}

void Camera::begin() {
  MatrixStack* ms = Director::getInstance()->getMatrixStack();
  ms->push(MatrixStackType::PROJECTION);
  // Applied afresh on each begin(), so setScale needs no changed flag; scale 2 multiplies x and y
  // by 0.5.
  if (std::fabs(m_scale - 1.0f) > kScaleEpsilon && m_scale != 0.0f) {
    ms->multiply(MatrixStackType::PROJECTION, Mat4::Scale(1.0f / m_scale, 1.0f / m_scale, 1.0f));
  }
  if (m_changed) Rebuild();
  ms->load(MatrixStackType::MODELVIEW, m_view);
}

void Camera::end() { Director::getInstance()->getMatrixStack()->pop(MatrixStackType::PROJECTION); }

}  // namespace engine
