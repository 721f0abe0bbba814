#include "engine/Audio.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServicesTestSupport.h"
#include "engine/AudioMixer.h"

using engine::AudioClip;
using engine::AudioMixer;
using engine::IAudioEngine;

namespace {

AudioClip Clip(std::vector<int16_t> samples) {
  AudioClip clip;
  clip.samples = std::move(samples);
  return clip;
}

std::vector<int16_t> Mix(AudioMixer& mixer, std::size_t frames) {
  std::vector<int16_t> out(frames * 2, 12345);
  mixer.mix(out.data(), frames);
  return out;
}

// Catches voices not summed, sums wrapping around instead of clipping, volume
// ignored, and looping or ending at the wrong frame.
TEST(AudioMixerTest, SumsClipsAndEndsVoices) {
  AudioMixer mixer;
  AudioClip music = Clip({1000, -1000, 2000, -2000});  // two frames
  AudioClip loud = Clip({30000, -30000, 30000, -30000, 30000, -30000});
  mixer.setMusic(&music, true);
  ASSERT_TRUE(mixer.startEffect(7, &loud, false));
  EXPECT_EQ(Mix(mixer, 4), (std::vector<int16_t>{31000, -31000, 32000, -32000, 31000, -31000, 2000, -2000}));
  EXPECT_FALSE(mixer.isEffectPlaying(7));  // three frames, no loop: gone
  EXPECT_TRUE(mixer.isMusicPlaying());

  mixer.startEffect(8, &loud, false);
  mixer.startEffect(9, &loud, false);
  EXPECT_EQ(Mix(mixer, 1)[0], 32767);
  EXPECT_EQ(Mix(mixer, 1)[1], -32768);

  mixer.stopAllEffects();
  mixer.setMusic(&music, false);
  mixer.setMusicVolume(0.5f);
  EXPECT_EQ(Mix(mixer, 3), (std::vector<int16_t>{500, -500, 1000, -1000, 0, 0}));
  EXPECT_FALSE(mixer.isMusicPlaying());
}

// Catches paused voices advancing, a full voice table overwriting a playing
// effect, and clips still referenced after they are stopped for unloading.
TEST(AudioMixerTest, PausesLimitsAndStopsByClip) {
  AudioMixer mixer;
  AudioClip clip = Clip(std::vector<int16_t>(200, 100));
  mixer.setMusic(&clip, false);
  Mix(mixer, 10);
  mixer.setMusicPaused(true);
  EXPECT_EQ(Mix(mixer, 10)[0], 0);
  EXPECT_EQ(mixer.musicPosition(), 10u);
  mixer.setMusicPaused(false);
  Mix(mixer, 5);
  EXPECT_EQ(mixer.musicPosition(), 15u);

  for (unsigned id = 1; id <= AudioMixer::kMaxEffectVoices; ++id) ASSERT_TRUE(mixer.startEffect(id, &clip, true));
  EXPECT_FALSE(mixer.startEffect(99, &clip, true));
  EXPECT_TRUE(mixer.isEffectPlaying(1));
  mixer.stopClip(&clip);
  EXPECT_FALSE(mixer.isMusicPlaying());
  EXPECT_FALSE(mixer.isEffectPlaying(AudioMixer::kMaxEffectVoices));
  EXPECT_EQ(Mix(mixer, 2), std::vector<int16_t>(4, 0));
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CI has no sound card; SDL's dummy driver runs the same callback thread.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // sox writes the WAVs: 8-bit mono at 22.05 kHz, so loading must convert.
    ASSERT_TRUE(testsupport::RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "8", m_scratch / "short.wav",
                                      "synth", "0.15", "sine", "440"}));
    ASSERT_TRUE(testsupport::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", m_scratch / "tone.wav",
                                      "synth", "0.3", "sine", "220"}));
    testsupport::WriteFile(m_scratch / "fake.wav", "RIFF....WAVEjunk");
    m_audio = engine::CreatePlatformAudioEngine();
    ASSERT_NE(m_audio, nullptr);
  }
  void TearDown() override {
    if (m_audio) m_audio->end();
  }
  testsupport::ScratchFolder m_scratch;
  std::unique_ptr<IAudioEngine> m_audio;
};

// Catches music that never plays through, never ends, or loops when told not
// to; and pause that keeps the track moving.
TEST_F(SdlAudioTest, MusicPlaysPausesAndEnds) {
  EXPECT_STREQ(m_audio->backendName(), "sdl");
  ASSERT_TRUE(m_audio->playBackgroundMusic((m_scratch / "tone.wav").c_str(), true));
  ASSERT_TRUE(WaitFor([&] { return m_audio->getBackgroundMusicPosition() > 0.05; }, 3));
  m_audio->pauseBackgroundMusic();
  double held = m_audio->getBackgroundMusicPosition();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(m_audio->getBackgroundMusicPosition(), held);
  EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
  m_audio->resumeBackgroundMusic();
  // A looping 0.3 s track is still on after it has run through more than once.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
  EXPECT_LT(m_audio->getBackgroundMusicPosition(), 0.31);

  ASSERT_TRUE(m_audio->playBackgroundMusic((m_scratch / "short.wav").c_str(), false));
  EXPECT_TRUE(WaitFor([&] { return !m_audio->isBackgroundMusicPlaying(); }, 3));

  EXPECT_FALSE(m_audio->playBackgroundMusic((m_scratch / "missing.wav").c_str(), false));
  EXPECT_FALSE(m_audio->playBackgroundMusic((m_scratch / "fake.wav").c_str(), false));
  EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
}

// Catches effect ids of 0 or reused, effects that never end, and stop or
// unload leaving a voice on a freed clip (ASan watches).
TEST_F(SdlAudioTest, EffectsPlayStopAndUnload) {
  std::string shortWav = m_scratch / "short.wav", tone = m_scratch / "tone.wav";
  unsigned a = m_audio->playEffect(shortWav.c_str(), false);
  unsigned b = m_audio->playEffect(tone.c_str(), true);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(WaitFor([&] { return !m_audio->isEffectPlaying(a); }, 3));
  EXPECT_TRUE(m_audio->isEffectPlaying(b));
  m_audio->unloadEffect(tone.c_str());
  EXPECT_FALSE(m_audio->isEffectPlaying(b));
  unsigned c = m_audio->playEffect(tone.c_str(), true);
  ASSERT_NE(c, 0u);
  m_audio->stopEffect(c);
  EXPECT_FALSE(m_audio->isEffectPlaying(c));
  EXPECT_EQ(m_audio->playEffect((m_scratch / "missing.wav").c_str(), false), 0u);
  EXPECT_TRUE(m_audio->preloadEffect(shortWav.c_str()));
  m_audio->end();
  EXPECT_EQ(m_audio->playEffect(shortWav.c_str(), false), 0u);
}

// Catches a host without a usable device ending up without any engine.
TEST(AudioFallbackTest, SilentEngineWhenNoDeviceOpens) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::unique_ptr<IAudioEngine> audio = engine::CreateDefaultAudioEngine();
  ASSERT_NE(audio, nullptr);
  EXPECT_STREQ(audio->backendName(), "silent");
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  testsupport::ScratchFolder scratch;
  testsupport::WriteFile(scratch / "a.wav", "anything");
  EXPECT_TRUE(audio->playBackgroundMusic((scratch / "a.wav").c_str(), true));
  audio->pauseBackgroundMusic();
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  audio->stopBackgroundMusic();
  EXPECT_FALSE(audio->isBackgroundMusicPlaying());
  EXPECT_FALSE(audio->playBackgroundMusic((scratch / "none.wav").c_str(), true));
  unsigned id = audio->playEffect((scratch / "a.wav").c_str(), false);
  EXPECT_TRUE(audio->isEffectPlaying(id));
  audio->stopEffect(id);
  EXPECT_FALSE(audio->isEffectPlaying(id));
  audio->setEffectsVolume(3.0f);
  EXPECT_EQ(audio->getEffectsVolume(), 1.0f);
}

}  // namespace
