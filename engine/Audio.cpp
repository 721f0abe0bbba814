/*
 * Chooses the process's audio engine and supplies the silent one used when the platform opens no
 * device. SharedAudioEngine creates the engine on demand and EndAudioEngine destroys it, both
 * under one mutex, so creation and teardown cannot overlap. The silent engine tracks music,
 * volumes and effect ids in plain fields and bases its play results on whether the file can be
 * read.
 */
#include "engine/Audio.h"

#include <mutex>
#include <set>
#include <string>

#include "engine/FileService.h"
#include "engine/Log.h"

namespace engine {
namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Loads the whole file and discards it, since only success and a nonzero size matter. The contents
// are not decoded, so any file with bytes in it passes.
bool Readable(const char* path) {
  if (!path || !*path) return false;
  unsigned long size = 0;
  unsigned char* bytes = FileService::sharedFileService()->getFileData1(path, "rb", &size, true);
  delete[] bytes;
  return bytes != nullptr && size > 0;
}

// Used where no audio device opens (CI, headless hosts): the calls keep their
// state and results, nothing sounds and nothing ever ends by itself.
class SilentAudioEngine : public IAudioEngine {
 public:
  bool playBackgroundMusic(const char* path, bool loop) override {
    m_musicPlaying = Readable(path);
    m_musicPaused = false;
    if (!m_musicPlaying) Log("Audio: cannot play background music %s", path ? path : "(null)");
    return m_musicPlaying;
  }
  void stopBackgroundMusic() override { m_musicPlaying = m_musicPaused = false; }
  void pauseBackgroundMusic() override { m_musicPaused = m_musicPlaying; }
  void resumeBackgroundMusic() override { m_musicPaused = false; }
  void rewindBackgroundMusic() override {}
  bool isBackgroundMusicPlaying() const override { return m_musicPlaying; }
  double getBackgroundMusicPosition() const override { return 0.0; }
  void setBackgroundMusicVolume(float volume) override { m_musicVolume = Clamp01(volume); }
  float getBackgroundMusicVolume() const override { return m_musicVolume; }

  unsigned int playEffect(const char* path, bool loop) override {
    if (m_ended || !Readable(path)) return 0;
    // Incrementing first makes the first id 1 and leaves 0 to mean failure. The id stays in the
    // set, and so counts as playing, until stopEffect, stopAllEffects or end removes it.
    unsigned int id = ++m_lastId;
    m_effects.insert(id);
    return id;
  }
  void stopEffect(unsigned int id) override { m_effects.erase(id); }
  void pauseEffect(unsigned int) override {}
  void resumeEffect(unsigned int) override {}
  void stopAllEffects() override { m_effects.clear(); }
  bool isEffectPlaying(unsigned int id) const override { return m_effects.count(id) != 0; }
  bool preloadEffect(const char* path) override { return Readable(path); }
  void unloadEffect(const char*) override {}
  void setEffectsVolume(float volume) override { m_effectsVolume = Clamp01(volume); }
  float getEffectsVolume() const override { return m_effectsVolume; }

  void end() override {
    stopBackgroundMusic();
    stopAllEffects();
    // From here on playEffect returns 0 for every path.
    m_ended = true;
  }
  const char* backendName() const override { return "silent"; }

 private:
  bool m_musicPlaying = false;
  bool m_musicPaused = false;
  bool m_ended = false;
  float m_musicVolume = 1.0f;
  float m_effectsVolume = 1.0f;
  unsigned int m_lastId = 0;
  std::set<unsigned int> m_effects;
};

std::mutex g_sharedMutex;
std::unique_ptr<IAudioEngine> g_shared;

}  // namespace

std::unique_ptr<IAudioEngine> CreateSilentAudioEngine() { return std::make_unique<SilentAudioEngine>(); }

std::unique_ptr<IAudioEngine> CreateDefaultAudioEngine() {
  std::unique_ptr<IAudioEngine> engine = CreatePlatformAudioEngine();
  if (engine) return engine;
  Log("Audio: no audio device, sound is off");
  return CreateSilentAudioEngine();
}

IAudioEngine* SharedAudioEngine() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // The lock covers both the test and the creation, so two simultaneous first calls still make one
  // engine.
  if (!g_shared) g_shared = CreateDefaultAudioEngine();
  return g_shared.get();
}

// Pointers handed out earlier by SharedAudioEngine dangle after this, so callers must not keep
// them across shutdown. Without an engine it does nothing.
void EndAudioEngine() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  if (g_shared) g_shared->end();
  g_shared.reset();
}

}  // namespace engine
