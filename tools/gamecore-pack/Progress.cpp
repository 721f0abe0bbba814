/*
 * Draws a percentage bar by rewriting one stderr line; the constructor and each advance go through
 * the same draw step.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace pack {

namespace {
// Wide enough to read, narrow enough for an 80-column terminal with the label.
constexpr int kBarWidth = 40;
}  // namespace

Progress::Progress(std::string label, uint64_t total)
    : m_label(std::move(label)), m_total(total), m_enabled(isatty(STDERR_FILENO) == 1) {
  Draw();
}

Progress::~Progress() {
  // Ends the bar's line so that later output starts on a fresh one.
  if (m_enabled && m_lastPercent >= 0) std::fputc('\n', stderr);
}

void Progress::Advance(uint64_t amount) {
  m_done += amount;
  Draw();
}

void Progress::Draw() {
  if (!m_enabled) return;
  const int percent = m_total ? static_cast<int>(m_done * 100 / m_total) : 100;
  // With a total of 1000, steps of one redraw only at every tenth call.
  if (percent == m_lastPercent) return;
  m_lastPercent = percent;
  const int filled = percent * kBarWidth / 100;
  // The precision cuts the marks and the width pads the rest: 25% gives 10 marks and 30 blanks.
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", m_label.c_str(), filled, "########################################",
               kBarWidth - filled, "", percent);
  std::fflush(stderr);
}

}  // namespace pack
