// The other programs the voice tests compare against (espeak-ng, sox, ffmpeg)
// and a scratch folder for the files they exchange. Test thread only.
#pragma once

#include <cstdint>
#include <string>

#include "TestFiles.h"
#include <vector>

namespace voicetest {

// True when every named program is on the PATH.
bool HaveTools(const std::vector<std::string>& tools);
// Runs a shell command with its output silenced; true on exit status 0.
bool RunQuiet(const std::string& command);

using testsupport::ReadFile;
using testsupport::WriteFile;

std::vector<int16_t> ToSamples(const std::vector<unsigned char>& pcm);

// The best normalised cross-correlation of b against a over lags from
// -maxLag to maxLag samples, over the samples both cover.
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag);

using testsupport::ScratchDir;

// Speech from espeak-ng resampled by sox to raw 8 kHz mono s16le at path.
bool MakeSpeechPcm(const std::string& text, const std::string& path);

}  // namespace voicetest
