/*
 * Moves each text into a reference-counted object whose release is left to the autorelease pool,
 * which also ends the life of the returned characters.
 */
#include "app/PooledText.h"

#include <utility>

#include "engine/Ref.h"

namespace {

class PooledText : public engine::Ref {
 public:
  explicit PooledText(std::string text) : m_text(std::move(text)) {}
  const char* c_str() const { return m_text.c_str(); }

 private:
  std::string m_text;
};

}  // namespace

const char* PooledCopy(std::string text) {
  PooledText* pooled = new PooledText(std::move(text));
  pooled->autorelease();
  return pooled->c_str();
}
