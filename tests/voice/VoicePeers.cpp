/*
 * Runs shell tools and compares audio for the voice tests. RunQuiet is the one route to the shell,
 * and both the tool check and the speech maker rest on its exit status.
 */
#include "VoicePeers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace voicetest {

bool HaveTools(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (!RunQuiet("command -v " + tool)) return false;
  }
  return true;
}

// The parentheses make the redirections cover the whole command, not just its last part.
bool RunQuiet(const std::string& command) { return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0; }

std::vector<int16_t> ToSamples(const std::vector<unsigned char>& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  // An odd last byte is dropped: 5 bytes give 2 samples.
  if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag) {
  double best = -1.0;
  const long na = static_cast<long>(a.size());
  const long nb = static_cast<long>(b.size());
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < na; ++i) {
      const long j = i + lag;
      if (j < 0 || j >= nb) continue;
      ab += double(a[i]) * b[j];
      aa += double(a[i]) * a[i];
      bb += double(b[j]) * b[j];
    }
    // Dividing by both energies removes gain, so b = 2a scores 1 at lag 0; if no lag has energy on
    // both sides, the result stays -1.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

bool MakeSpeechPcm(const std::string& text, const std::string& path) {
  const std::string wav = path + ".wav";
  return RunQuiet("espeak-ng -w '" + wav + "' '" + text + "'") &&
         RunQuiet("sox '" + wav + "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + path + "'");
}

}  // namespace voicetest
