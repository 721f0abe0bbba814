#include "voice/AmrCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VoicePeers.h"
#include "voice/AmrCodec_internal.h"

using namespace voicetest;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kSpeechHeader = 0x3C;  // frame type 7, quality bit set
constexpr unsigned char kNoDataHeader = 0x7C;  // frame type 15

Bytes Encode(const Bytes& pcm) {
  Bytes out(AmrEncodedMaxSize(static_cast<int>(pcm.size())));
  const int n = pcmToAmrEndode(pcm.data(), static_cast<int>(pcm.size()), out.data());
  out.resize(n > 0 ? n : 0);
  return out;
}

Bytes Decode(const Bytes& amr) {
  Bytes out(AmrDecodedSize(amr.data(), static_cast<int>(amr.size())));
  const int n = AmrToPcmDecode(amr.data(), static_cast<int>(amr.size()), out.data(), static_cast<int>(out.size()));
  out.resize(n);
  return out;
}

// Frame types of an AMR file, in order.
std::vector<int> FrameTypes(const Bytes& amr) {
  std::vector<int> types;
  for (size_t at = kAmrMagicBytes; at < amr.size(); at += 1 + AmrFramePayloadBytes(amr[at] >> 3)) {
    types.push_back((amr[at] >> 3) & 0x0F);
  }
  return types;
}

Bytes Amr(std::initializer_list<unsigned char> frames) {
  Bytes amr = {'#', '!', 'A', 'M', 'R', '\n'};
  amr.insert(amr.end(), frames);
  return amr;
}

class AmrCodecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools({"espeak-ng", "sox"})) return;
    s_dir = new ScratchDir();
    const std::string pcm = s_dir->File("speech.raw");
    if (MakeSpeechPcm("Meet me at the old bridge when the sun goes down, and bring the map.", pcm)) {
      s_speech = new Bytes(ReadFile(pcm));
    }
  }
  static void TearDownTestSuite() {
    delete s_speech;
    s_speech = nullptr;
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    if (!s_speech || s_speech->size() < 16000) GTEST_SKIP() << "espeak-ng and sox are needed to make speech";
  }

  // The loudest stretch of frameCount whole frames of the speech.
  static Bytes LoudestFrames(int frameCount) {
    const Bytes& all = *s_speech;
    const std::vector<int16_t> s = ToSamples(all);
    const size_t span = static_cast<size_t>(frameCount) * 160;
    size_t bestStart = 0;
    double bestEnergy = -1;
    for (size_t start = 0; start + span <= s.size(); start += 160) {
      double energy = 0;
      for (size_t i = start; i < start + span; ++i) energy += double(s[i]) * s[i];
      if (energy > bestEnergy) bestEnergy = energy, bestStart = start;
    }
    return Bytes(all.begin() + bestStart * 2, all.begin() + (bestStart + span) * 2);
  }

  static ScratchDir* s_dir;
  static Bytes* s_speech;
};

ScratchDir* AmrCodecTest::s_dir = nullptr;
Bytes* AmrCodecTest::s_speech = nullptr;

// Catches a partial frame being encoded, or the count of frames and bytes going
// wrong: 319 bytes make the magic alone, ten speech frames make 32 bytes each.
TEST_F(AmrCodecTest, WholeFramesOnlyAtTwelvePointTwo) {
  const Bytes speech = LoudestFrames(10);
  ASSERT_EQ(speech.size(), 3200u);

  const Bytes short_ = Encode(Bytes(speech.begin(), speech.begin() + 319));
  EXPECT_EQ(short_, Amr({}));

  const Bytes amr = Encode(speech);
  ASSERT_EQ(amr.size(), 6u + 320u);
  EXPECT_EQ(0, std::memcmp(amr.data(), "#!AMR\n", 6));
  for (size_t at = 6; at < amr.size(); at += 32) EXPECT_EQ(amr[at], kSpeechHeader) << "at " << at;

  // The 160 bytes past the last whole frame change nothing.
  Bytes longer = speech;
  longer.insert(longer.end(), speech.begin(), speech.begin() + 160);
  EXPECT_EQ(Encode(longer), amr);
}

// Catches in-place encoding overwriting input it has not read yet.
TEST_F(AmrCodecTest, InPlaceMatchesSeparateBuffer) {
  Bytes buffer = *s_speech;
  const Bytes separate = Encode(buffer);
  const int n = pcmToAmrEndode(buffer.data(), static_cast<int>(buffer.size()), buffer.data());
  ASSERT_GT(n, 6);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), separate);
}

// Catches discontinuous transmission left off, and a silent recording hanging
// in the gain shift: a second of silence becomes mostly SID and no-data frames.
TEST_F(AmrCodecTest, SilenceUsesDiscontinuousTransmission) {
  const Bytes silence(16000, 0);
  const Bytes amr = Encode(silence);
  const std::vector<int> types = FrameTypes(amr);
  ASSERT_EQ(types.size(), 50u);
  int quiet = 0;
  for (int t : types) quiet += (t == 8 || t == 15);
  EXPECT_GT(quiet, 40);
  EXPECT_LT(amr.size(), 6u + 50u * 32u / 2);
  EXPECT_EQ(Decode(amr).size(), 50u * 320u);
}

struct GainCase {
  const char* name;
  std::vector<int16_t> samples;
  int shift;
};

// Catches the running value taking the greater sample instead of the one after
// it, a count that never ends on 0, and reading past the last sample.
TEST(AmrGainShiftTest, FollowsRunningValue) {
  const std::vector<GainCase> cases = {
      {"silence", std::vector<int16_t>(480, 0), 0},
      {"empty", {}, 0},
      {"ordinary speech level", {0, 100, -2000, 3000, 25}, 0},
      {"follower 0x1000", {1, 0x1000, 5, -7}, 3},
      {"follower 0x3000", {1, 0x3000, 0x2000}, 2},
      {"follower 0x4000", {1, 0x4000}, 1},
      {"negative follower has bit 15", {1, -0x1000, 0x10}, 0},
      {"greater sample's follower is zero", {9, 0, 0}, 0},
      {"last sample greater, nothing follows", {0, 0, 0x7000}, 0},
  };
  for (const GainCase& c : cases) {
    Bytes pcm(c.samples.size() * 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), c.samples.data(), pcm.size());
    // A heap copy of exactly the samples, so a read past the end is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[pcm.size() + 1]);
    if (!pcm.empty()) std::memcpy(exact.get(), pcm.data(), pcm.size());
    EXPECT_EQ(AmrGainShift(exact.get(), static_cast<int>(pcm.size())), c.shift) << c.name;
  }
}

// Catches a computed gain shift that is not applied to the frames: a quiet
// recording with shift 3 must encode as the same recording scaled by 8.
TEST_F(AmrCodecTest, GainShiftScalesFrames) {
  std::vector<int16_t> quiet = ToSamples(LoudestFrames(10));
  for (int16_t& s : quiet) s = static_cast<int16_t>(s / 16);
  quiet[0] = 1;
  quiet[1] = 0x1000;
  std::vector<int16_t> loud = quiet;
  for (int16_t& s : loud) s = static_cast<int16_t>(static_cast<uint16_t>(s) << 3);
  Bytes quietPcm(quiet.size() * 2), loudPcm(loud.size() * 2);
  std::memcpy(quietPcm.data(), quiet.data(), quietPcm.size());
  std::memcpy(loudPcm.data(), loud.data(), loudPcm.size());
  ASSERT_EQ(AmrGainShift(quietPcm.data(), static_cast<int>(quietPcm.size())), 3);
  ASSERT_EQ(AmrGainShift(loudPcm.data(), static_cast<int>(loudPcm.size())), 0);
  EXPECT_EQ(Encode(quietPcm), Encode(loudPcm));
}

// Catches a bitstream other decoders cannot read: ffmpeg's own AMR decoder
// must give back the sentence. It skips SID and no-data frames, so the
// original is compared over the speech frames only.
TEST_F(AmrCodecTest, FfmpegDecodesOurAmr) {
  if (!HaveTools({"ffmpeg"})) GTEST_SKIP() << "ffmpeg is needed";
  const Bytes amr = Encode(*s_speech);
  const std::string amrPath = s_dir->File("ours.amr");
  const std::string rawPath = s_dir->File("ours_by_ffmpeg.raw");
  ASSERT_TRUE(WriteFile(amrPath, amr));
  ASSERT_TRUE(RunQuiet("ffmpeg -y -loglevel quiet -i '" + amrPath + "' -f s16le -ar 8000 -ac 1 '" + rawPath + "'"));
  const std::vector<int16_t> decoded = ToSamples(ReadFile(rawPath));

  const std::vector<int16_t> original = ToSamples(*s_speech);
  const std::vector<int> types = FrameTypes(amr);
  ASSERT_EQ(types.size(), original.size() / 160);
  std::vector<int16_t> speechFrames;
  for (size_t f = 0; f < types.size(); ++f) {
    if (types[f] == 7) speechFrames.insert(speechFrames.end(), &original[f * 160], &original[f * 160] + 160);
  }
  ASSERT_GT(speechFrames.size(), original.size() / 2);
  ASSERT_EQ(decoded.size(), speechFrames.size());
  // The codec keeps about 0.83 of the waveform here; unrelated speech is near 0.
  EXPECT_GT(BestCorrelation(speechFrames, decoded, 80), 0.6);
}

// Catches a decoder that loses or misplaces frames: our decoder reads what
// sox encoded from the same speech, one 160-sample frame per AMR frame.
TEST_F(AmrCodecTest, DecodesSoxAmr) {
  const std::string rawPath = s_dir->File("speech.raw");
  const std::string amrPath = s_dir->File("by_sox.amr");
  if (!RunQuiet("sox -t raw -r 8000 -c 1 -b 16 -e signed-integer '" + rawPath + "' -t amr-nb -C 7 '" + amrPath + "'")) {
    GTEST_SKIP() << "this sox cannot write AMR-NB";
  }
  const Bytes amr = ReadFile(amrPath);
  const Bytes pcm = Decode(amr);
  EXPECT_EQ(pcm.size(), FrameTypes(amr).size() * 320);
  const std::vector<int16_t> original = ToSamples(*s_speech);
  EXPECT_GT(BestCorrelation(original, ToSamples(pcm), 80), 0.6);
}

struct SizeCase {
  const char* name;
  Bytes amr;
  int pcmBytes;
};

// Catches reads past the input: a payload cut short still makes a frame, a
// header-only frame type consumes only its header, and no magic means nothing.
TEST(AmrDecodeTest, SizesAndShortInput) {
  Bytes cut = Amr({kSpeechHeader});
  cut.resize(cut.size() + 10, 0x55);
  const std::vector<SizeCase> cases = {
      {"magic only", Amr({}), 0},
      {"no magic", Bytes{'#', '!', 'A', 'M', 'X', '\n', kSpeechHeader}, 0},
      {"shorter than the magic", Bytes{'#', '!', 'A'}, 0},
      {"three no-data frames", Amr({kNoDataHeader, kNoDataHeader, kNoDataHeader}), 3 * 320},
      {"reserved types 12 to 14", Amr({12 << 3, 13 << 3, 14 << 3}), 3 * 320},
      {"speech frame cut after 10 bytes", cut, 320},
      {"header alone at the end", Amr({kNoDataHeader, kSpeechHeader}), 2 * 320},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(AmrDecodedSize(c.amr.data(), static_cast<int>(c.amr.size())), c.pcmBytes) << c.name;
    // Exact-size heap copies so that ASan sees any read or write past them.
    std::unique_ptr<unsigned char[]> in(new unsigned char[c.amr.size()]);
    std::memcpy(in.get(), c.amr.data(), c.amr.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[c.pcmBytes + 1]);
    EXPECT_EQ(AmrToPcmDecode(in.get(), static_cast<int>(c.amr.size()), out.get(), c.pcmBytes), c.pcmBytes)
        << c.name;
  }
}

// Catches a destination overflow: one byte short of the size needed, decoding
// writes nothing at all and reports 0.
TEST(AmrDecodeTest, ShortDestinationIsRefused) {
  const Bytes amr = Amr({kNoDataHeader, kNoDataHeader});
  Bytes out(2 * 320 + kWavHeaderBytes, 0xEE);
  EXPECT_EQ(AmrToPcmDecode(amr.data(), static_cast<int>(amr.size()), out.data(), 2 * 320 - 1), 0);
  EXPECT_EQ(AmrToWav(amr.data(), static_cast<int>(amr.size()), out.data(), 2 * 320 + kWavHeaderBytes - 1), 0);
  EXPECT_EQ(AmrToPcmDecode(amr.data(), static_cast<int>(amr.size()), nullptr, 0), 0);
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

// Catches the output size wrapping round an int: header-only frames grow 320
// times, so 7 MB of them would need more than 2 GB and are refused.
TEST(AmrDecodeTest, OutputBeyondAnIntIsRefused) {
  Bytes amr = Amr({});
  amr.resize(amr.size() + 7000000, kNoDataHeader);
  const int n = static_cast<int>(amr.size());
  EXPECT_EQ(AmrDecodedSize(amr.data(), n), 0);
  EXPECT_EQ(AmrWavSize(amr.data(), n), 0);
  Bytes out(4096, 0xEE);
  EXPECT_EQ(AmrToPcmDecode(amr.data(), n, out.data(), static_cast<int>(out.size())), 0);
  EXPECT_EQ(AmrToWav(amr.data(), n, out.data(), static_cast<int>(out.size())), 0);
  EXPECT_EQ(out, Bytes(4096, 0xEE));
}

uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Catches a wrong WAV header: the fields by offset, then sox must read the file
// as 8 kHz mono 16-bit with one 160-sample frame per AMR frame.
TEST_F(AmrCodecTest, WavHeaderAndSoxReadsIt) {
  const Bytes amr = Encode(*s_speech);
  const int pcmBytes = AmrDecodedSize(amr.data(), static_cast<int>(amr.size()));
  Bytes wav(AmrWavSize(amr.data(), static_cast<int>(amr.size())));
  ASSERT_EQ(wav.size(), size_t(pcmBytes) + 44);
  ASSERT_EQ(AmrToWav(amr.data(), static_cast<int>(amr.size()), wav.data(), static_cast<int>(wav.size())),
            pcmBytes + 44);

  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), uint32_t(pcmBytes) + 36);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1);
  EXPECT_EQ(Le16(wav, 22), 1);
  EXPECT_EQ(Le32(wav, 24), 8000u);
  EXPECT_EQ(Le32(wav, 28), 16000u);
  EXPECT_EQ(Le16(wav, 32), 2);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Le32(wav, 40), uint32_t(pcmBytes));
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), Decode(amr));

  const std::string wavPath = s_dir->File("ours.wav");
  const std::string info = s_dir->File("soxi.txt");
  ASSERT_TRUE(WriteFile(wavPath, wav));
  ASSERT_TRUE(RunQuiet("soxi -r '" + wavPath + "' > '" + info + "'; soxi -c '" + wavPath + "' >> '" + info +
                  "'; soxi -b '" + wavPath + "' >> '" + info + "'; soxi -s '" + wavPath + "' >> '" + info + "'"));
  const Bytes text = ReadFile(info);
  EXPECT_EQ(std::string(text.begin(), text.end()), "8000\n1\n16\n" + std::to_string(pcmBytes / 2) + "\n");

  const Bytes noMagic(amr.begin() + 1, amr.end());
  EXPECT_EQ(AmrWavSize(noMagic.data(), static_cast<int>(noMagic.size())), 0);
  EXPECT_EQ(AmrToWav(noMagic.data(), static_cast<int>(noMagic.size()), wav.data(), static_cast<int>(wav.size())), 0);
}

// Catches a failure reported as success, and the file differing from the
// in-memory encoding.
TEST_F(AmrCodecTest, ChangePcmToAmrAndSave) {
  const std::string pcmPath = s_dir->File("speech.raw");
  const std::string amrPath = s_dir->File("saved.amr");
  ASSERT_EQ(changePcmToAmrAndSave(pcmPath.c_str(), amrPath.c_str()), 0);
  EXPECT_EQ(ReadFile(amrPath), Encode(*s_speech));

  const std::string empty = s_dir->File("empty.raw");
  ASSERT_TRUE(WriteFile(empty, {}));
  EXPECT_EQ(changePcmToAmrAndSave(empty.c_str(), s_dir->File("e.amr").c_str()), 1);
  EXPECT_EQ(changePcmToAmrAndSave(s_dir->File("missing.raw").c_str(), s_dir->File("m.amr").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(s_dir->File("m.amr")));
  EXPECT_EQ(changePcmToAmrAndSave(pcmPath.c_str(), s_dir->File("no/such/folder/x.amr").c_str()), 1);
  EXPECT_EQ(changePcmToAmrAndSave(pcmPath.c_str(), s_dir->path().c_str()), 1);
}

}  // namespace
