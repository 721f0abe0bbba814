/*
 * Keeps quads in one contiguous vector and hands its address and count to a single command for
 * drawing. Callers fill or edit the array by index first, then call queue, which passes whatever
 * the array holds at that moment.
 */
#include "engine/TextureAtlas.h"

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Texture2D.h"

namespace engine {

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, size_t capacity) {
  if (!texture) return nullptr;
  TextureAtlas* a = new TextureAtlas();
  a->setTexture(texture);
  // Reserves room only: the atlas starts with zero quads, so the first valid index is 0.
  a->m_quads.reserve(capacity);
  a->autorelease();
  return a;
}

TextureAtlas::~TextureAtlas() { SafeRelease(m_texture); }

void TextureAtlas::setTexture(Texture2D* texture) { SafeAssign(m_texture, texture); }

bool TextureAtlas::resizeCapacity(size_t capacity) {
  if (capacity < m_quads.size()) {
    Log("TextureAtlas: capacity %zu is below the %zu quads in use", capacity, m_quads.size());
    return false;
  }
  // A capacity under the present one changes nothing yet returns true: with 10 quads and room for
  // 16, asking for 12 leaves 16. Real growth moves the array, so pointers from getQuads become
  // stale.
  m_quads.reserve(capacity);
  return true;
}

bool TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad& quad, size_t index) {
  if (index > m_quads.size()) {
    Log("TextureAtlas::updateQuad: index %zu past %zu quads", index, m_quads.size());
    return false;
  }
  if (index == m_quads.size()) m_quads.push_back(quad);
  else m_quads[index] = quad;
  return true;
}

bool TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad& quad, size_t index) {
  if (index > m_quads.size()) {
    Log("TextureAtlas::insertQuad: index %zu past %zu quads", index, m_quads.size());
    return false;
  }
  // Later quads shift up by one: inserting at 1 among three moves old 1 and 2 to 2 and 3.
  m_quads.insert(m_quads.begin() + static_cast<long>(index), quad);
  return true;
}

void TextureAtlas::removeQuadAtIndex(size_t index) {
  if (index < m_quads.size()) m_quads.erase(m_quads.begin() + static_cast<long>(index));
}

void TextureAtlas::queue(Renderer* renderer, const Mat4& modelView, GLProgram* program, const BlendFunc& blend) {
  // Without a texture, quads or a program, nothing is queued and the previous command stays
  // untouched.
  if (!m_texture || m_quads.empty() || !program) return;
  m_modelView = modelView;
  m_command.init(0.0f, m_texture->getName(), program, blend, m_quads.data(), m_quads.size(), m_modelView);
  renderer->addCommand(&m_command);
}

}  // namespace engine
