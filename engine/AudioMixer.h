// Mixes the background track and the sound effects into 16-bit stereo frames:
// the sample-level part of an audio back end, free of any audio API. Not
// locked: the back end guards it (SDL holds its device lock in the callback).
// Clips are borrowed and must outlive their use here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct AudioClip {
  std::vector<int16_t> samples;  // interleaved stereo at the mixer's rate
  std::size_t frameCount() const { return samples.size() / 2; }
};

class AudioMixer {
 public:
  // Effects sounding at once; further ones are refused rather than allocated
  // on the audio thread.
  static constexpr int kMaxEffectVoices = 32;

  void setMusic(const AudioClip* clip, bool loop);  // null stops the music
  void setMusicPaused(bool paused) { m_music.paused = paused; }
  void rewindMusic() { m_music.position = 0; }
  bool isMusicPlaying() const { return m_music.clip != nullptr; }
  std::size_t musicPosition() const { return m_music.position; }
  void setMusicVolume(float volume);
  float musicVolume() const { return m_musicVolume; }

  // False when every voice is busy.
  bool startEffect(unsigned int id, const AudioClip* clip, bool loop);
  void stopEffect(unsigned int id);
  void setEffectPaused(unsigned int id, bool paused);
  void stopAllEffects();
  bool isEffectPlaying(unsigned int id) const;
  // Stops whatever plays the clip, before it is freed.
  void stopClip(const AudioClip* clip);
  void setEffectsVolume(float volume);
  float effectsVolume() const { return m_effectsVolume; }

  // Overwrites frames stereo frames at out with the mix; voices that reach the
  // end of a clip without looping stop.
  void mix(int16_t* out, std::size_t frames);

 private:
  struct Voice {
    const AudioClip* clip = nullptr;
    std::size_t position = 0;
    unsigned int id = 0;
    bool loop = false;
    bool paused = false;
  };
  static void MixVoice(Voice& voice, float volume, int32_t* accumulator, std::size_t frames);

  Voice m_music;
  Voice m_effects[kMaxEffectVoices];
  float m_musicVolume = 1.0f;
  float m_effectsVolume = 1.0f;
};

}  // namespace engine
