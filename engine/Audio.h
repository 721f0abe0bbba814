// Background music and sound effects behind one interface. The process's
// engine is made on first use by SharedAudioEngine(): the platform back end
// (SDL2 on desktop) when an audio device opens, else a silent one that keeps
// the same state without sound. GL thread only; the back end mixes on its own
// audio thread.
#pragma once

#include <memory>

namespace engine {

class IAudioEngine {
 public:
  virtual ~IAudioEngine() = default;

  // Files are read through the file service's content read (WAV). False when
  // the file cannot be read or decoded; the previous music is stopped anyway.
  virtual bool playBackgroundMusic(const char* path, bool loop) = 0;
  virtual void stopBackgroundMusic() = 0;
  virtual void pauseBackgroundMusic() = 0;
  virtual void resumeBackgroundMusic() = 0;
  virtual void rewindBackgroundMusic() = 0;
  // True from play until stop, or until a track that does not loop has ended;
  // paused music still counts as playing.
  virtual bool isBackgroundMusicPlaying() const = 0;
  // Seconds into the current track.
  virtual double getBackgroundMusicPosition() const = 0;
  virtual void setBackgroundMusicVolume(float volume) = 0;  // 0 to 1
  virtual float getBackgroundMusicVolume() const = 0;

  // Returns the effect's id (never 0), or 0 when it cannot play.
  virtual unsigned int playEffect(const char* path, bool loop) = 0;
  virtual void stopEffect(unsigned int id) = 0;
  virtual void pauseEffect(unsigned int id) = 0;
  virtual void resumeEffect(unsigned int id) = 0;
  virtual void stopAllEffects() = 0;
  virtual bool isEffectPlaying(unsigned int id) const = 0;
  virtual bool preloadEffect(const char* path) = 0;
  virtual void unloadEffect(const char* path) = 0;
  virtual void setEffectsVolume(float volume) = 0;  // 0 to 1
  virtual float getEffectsVolume() const = 0;

  // Stops everything and lets the device go; the engine is usable afterwards
  // only for queries.
  virtual void end() = 0;
  virtual const char* backendName() const = 0;
};

// The process's engine, created on first use.
IAudioEngine* SharedAudioEngine();
// Ends and destroys the process's engine (application shutdown); the next
// SharedAudioEngine() call makes a new one.
void EndAudioEngine();

// The platform back end, or null when no audio device can be opened.
std::unique_ptr<IAudioEngine> CreatePlatformAudioEngine();
// Keeps state like a real back end, plays nothing.
std::unique_ptr<IAudioEngine> CreateSilentAudioEngine();
// The platform back end if it opens, else the silent one.
std::unique_ptr<IAudioEngine> CreateDefaultAudioEngine();

}  // namespace engine
