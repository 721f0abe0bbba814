/*
 * Sums one music voice and a fixed set of effect voices into clamped 16-bit output. A voice is
 * free exactly when its clip is null, so stopping means resetting it to a fresh Voice, which also
 * clears position and pause. The mix method works in chunks, and each voice keeps its position
 * between chunks and between calls.
 */
#include "engine/AudioMixer.h"

#include <algorithm>

namespace engine {
namespace {

// Frames summed per pass on the stack (8 KiB): the audio thread never allocates.
constexpr std::size_t kChunkFrames = 1024;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void AudioMixer::setMusic(const AudioClip* clip, bool loop) {
  m_music = Voice();
  // An empty clip is treated as none, because MixVoice would otherwise read past its samples when
  // looping.
  m_music.clip = clip && clip->frameCount() > 0 ? clip : nullptr;
  m_music.loop = loop;
}

void AudioMixer::setMusicVolume(float volume) { m_musicVolume = Clamp01(volume); }
void AudioMixer::setEffectsVolume(float volume) { m_effectsVolume = Clamp01(volume); }

bool AudioMixer::startEffect(unsigned int id, const AudioClip* clip, bool loop) {
  if (!clip || clip->frameCount() == 0 || id == 0) return false;
  for (Voice& voice : m_effects) {
    if (voice.clip) continue;
    voice = Voice();
    voice.clip = clip;
    voice.id = id;
    voice.loop = loop;
    return true;
  }
  return false;
}

void AudioMixer::stopEffect(unsigned int id) {
  for (Voice& voice : m_effects)
    if (voice.clip && voice.id == id) voice = Voice();
}

void AudioMixer::setEffectPaused(unsigned int id, bool paused) {
  for (Voice& voice : m_effects)
    if (voice.clip && voice.id == id) voice.paused = paused;
}

void AudioMixer::stopAllEffects() {
  for (Voice& voice : m_effects) voice = Voice();
}

bool AudioMixer::isEffectPlaying(unsigned int id) const {
  return std::any_of(std::begin(m_effects), std::end(m_effects),
                     [id](const Voice& v) { return v.clip && v.id == id; });
}

void AudioMixer::stopClip(const AudioClip* clip) {
  if (m_music.clip == clip) m_music = Voice();
  for (Voice& voice : m_effects)
    if (voice.clip == clip) voice = Voice();
}

void AudioMixer::MixVoice(Voice& voice, float volume, int32_t* accumulator, std::size_t frames) {
  // A paused voice returns before its position moves, so it later resumes at the same frame.
  if (!voice.clip || voice.paused) return;
  const int16_t* samples = voice.clip->samples.data();
  const std::size_t length = voice.clip->frameCount();
  // Volume in 1/256 steps keeps the inner loop in integers.
  const int32_t gain = static_cast<int32_t>(volume * 256.0f + 0.5f);
  for (std::size_t i = 0; i < frames; ++i) {
    if (voice.position >= length) {
      if (!voice.loop) {
        voice = Voice();
        return;
      }
      voice.position = 0;
    }
    // At volume 0.5 the gain is 128, so a sample of 10000 adds 5000. At full volume the gain is
    // 256 and the product stays within about 8.4 million, well inside 32 bits.
    accumulator[2 * i] += samples[2 * voice.position] * gain / 256;
    accumulator[2 * i + 1] += samples[2 * voice.position + 1] * gain / 256;
    ++voice.position;
  }
  // A clip that ends exactly with the buffer stops now, not one call later.
  if (voice.position >= length && !voice.loop) voice = Voice();
}

void AudioMixer::mix(int16_t* out, std::size_t frames) {
  int32_t accumulator[2 * kChunkFrames];
  while (frames > 0) {
    // A request for 2500 frames runs as 1024, 1024 and 452.
    std::size_t chunk = std::min(frames, kChunkFrames);
    std::fill(accumulator, accumulator + 2 * chunk, 0);
    MixVoice(m_music, m_musicVolume, accumulator, chunk);
    for (Voice& voice : m_effects) MixVoice(voice, m_effectsVolume, accumulator, chunk);
    // Clamping waits until every voice is in the sum: 30000 plus 10000 comes out as 32767 instead
    // of wrapping to a negative value.
    for (std::size_t i = 0; i < 2 * chunk; ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(accumulator[i], INT16_MIN, INT16_MAX));
    out += 2 * chunk;
    frames -= chunk;
  }
}

}  // namespace engine
