/*
 * Plays music and effects through an SDL audio device. WAV files are loaded into clips that this
 * engine owns, and the mixer gets plain pointers to them; SDL's audio thread then pulls frames
 * through Callback. While the device is open, calls that change the mixer take the device lock to
 * keep the callback out, but file reading and conversion happen before the lock so playback is not
 * held up. A clip must leave the mixer before it is freed. Once end has run the device is 0 and
 * nothing more can be loaded.
 */
#include <SDL.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/Audio.h"
#include "engine/AudioMixer.h"
#include "engine/FileService.h"
#include "engine/Log.h"

namespace engine {
namespace {

// CD rate, the one game WAVs are usually made at, so most load unconverted.
constexpr int kOutputRate = 44100;
// About 23 ms per callback: short enough for effects to start promptly, long
// enough not to underrun on a loaded desktop.
constexpr Uint16 kCallbackFrames = 1024;

class SdlAudioEngine : public IAudioEngine {
 public:
  static std::unique_ptr<IAudioEngine> Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      Log("Audio: SDL audio does not start: %s", SDL_GetError());
      return nullptr;
    }
    std::unique_ptr<SdlAudioEngine> engine(new SdlAudioEngine);
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kCallbackFrames;
    want.callback = &SdlAudioEngine::Callback;
    // SDL keeps this raw pointer for the callback; moving the unique_ptr out to the caller leaves
    // the object at the same address.
    want.userdata = engine.get();
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to the device itself, the mixer always
    // sees 16-bit stereo at the output rate.
    engine->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (engine->m_device == 0) {
      Log("Audio: no audio device: %s", SDL_GetError());
      // The destructor's end returns early while the device is 0, so the subsystem has to be given
      // back here.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    Log("Audio: SDL %s driver, %d Hz", SDL_GetCurrentAudioDriver(), have.freq);
    // SDL opens devices paused; the callback starts running with this call.
    SDL_PauseAudioDevice(engine->m_device, 0);
    return engine;
  }

  // Ending here stops the callback before the mixer and clips it reads are destroyed.
  ~SdlAudioEngine() override { end(); }

  bool playBackgroundMusic(const char* path, bool loop) override {
    std::unique_ptr<AudioClip> clip = load(path);
    // Declared outside the locked block so that the old track is freed after the lock is dropped,
    // keeping the audio thread's wait short.
    std::unique_ptr<AudioClip> previous;
    {
      DeviceLock lock(m_device);
      // The mixer lets go of the old clip even if loading failed, so a bad path leaves silence and
      // a false result.
      m_mixer.setMusic(nullptr, false);
      previous = std::move(m_music);
      m_music = std::move(clip);
      if (m_music) m_mixer.setMusic(m_music.get(), loop);
    }
    return m_music != nullptr;
  }

  // Only the mixer's voice is cleared; the clip stays in m_music until the next
  // playBackgroundMusic or end.
  void stopBackgroundMusic() override {
    DeviceLock lock(m_device);
    m_mixer.setMusic(nullptr, false);
  }
  void pauseBackgroundMusic() override {
    DeviceLock lock(m_device);
    m_mixer.setMusicPaused(true);
  }
  void resumeBackgroundMusic() override {
    DeviceLock lock(m_device);
    m_mixer.setMusicPaused(false);
  }
  void rewindBackgroundMusic() override {
    DeviceLock lock(m_device);
    m_mixer.rewindMusic();
  }
  bool isBackgroundMusicPlaying() const override {
    DeviceLock lock(m_device);
    return m_mixer.isMusicPlaying();
  }
  double getBackgroundMusicPosition() const override {
    DeviceLock lock(m_device);
    return static_cast<double>(m_mixer.musicPosition()) / kOutputRate;
  }
  void setBackgroundMusicVolume(float volume) override {
    DeviceLock lock(m_device);
    m_mixer.setMusicVolume(volume);
  }
  float getBackgroundMusicVolume() const override { return m_mixer.musicVolume(); }

  unsigned int playEffect(const char* path, bool loop) override {
    const AudioClip* clip = effectClip(path);
    if (!clip) return 0;
    if (++m_lastId == 0) ++m_lastId;  // 0 means failure to the caller
    DeviceLock lock(m_device);
    if (!m_mixer.startEffect(m_lastId, clip, loop)) {
      Log("Audio: every effect voice is busy, %s not played", path);
      return 0;
    }
    return m_lastId;
  }
  void stopEffect(unsigned int id) override {
    DeviceLock lock(m_device);
    m_mixer.stopEffect(id);
  }
  void pauseEffect(unsigned int id) override {
    DeviceLock lock(m_device);
    m_mixer.setEffectPaused(id, true);
  }
  void resumeEffect(unsigned int id) override {
    DeviceLock lock(m_device);
    m_mixer.setEffectPaused(id, false);
  }
  void stopAllEffects() override {
    DeviceLock lock(m_device);
    m_mixer.stopAllEffects();
  }
  bool isEffectPlaying(unsigned int id) const override {
    DeviceLock lock(m_device);
    return m_mixer.isEffectPlaying(id);
  }
  bool preloadEffect(const char* path) override { return effectClip(path) != nullptr; }
  void unloadEffect(const char* path) override {
    if (!path) return;
    auto it = m_effectClips.find(path);
    if (it == m_effectClips.end()) return;
    {
      // Voices still playing this clip are stopped under the lock first, because the erase below
      // frees the samples they point to.
      DeviceLock lock(m_device);
      m_mixer.stopClip(it->second.get());
    }
    m_effectClips.erase(it);
  }
  void setEffectsVolume(float volume) override {
    DeviceLock lock(m_device);
    m_mixer.setEffectsVolume(volume);
  }
  float getEffectsVolume() const override { return m_mixer.effectsVolume(); }

  void end() override {
    // A second end, such as the one from the destructor, stops here, so the subsystem is not quit
    // twice.
    if (m_device == 0) return;
    // Closing waits for a running callback, so the clips can go afterwards.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_mixer.setMusic(nullptr, false);
    m_mixer.stopAllEffects();
    m_music.reset();
    m_effectClips.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  const char* backendName() const override { return "sdl"; }

 private:
  // Holds SDL's device lock, which the audio callback runs under.
  class DeviceLock {
   public:
    explicit DeviceLock(SDL_AudioDeviceID device) : m_device(device) {
      if (m_device) SDL_LockAudioDevice(m_device);
    }
    ~DeviceLock() {
      if (m_device) SDL_UnlockAudioDevice(m_device);
    }

   private:
    SDL_AudioDeviceID m_device;
  };

  SdlAudioEngine() = default;

  static void Callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioEngine*>(userdata);
    // A stereo frame of 16-bit samples is 4 bytes, so a 4096-byte buffer asks for 1024 frames.
    self->m_mixer.mix(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(length) / 4);
  }

  // Failed loads are not cached, so a later call tries the file again. The returned pointer stays
  // good until unloadEffect or end, because the map holds the clip by unique_ptr.
  const AudioClip* effectClip(const char* path) {
    if (!path) return nullptr;
    auto it = m_effectClips.find(path);
    if (it != m_effectClips.end()) return it->second.get();
    std::unique_ptr<AudioClip> clip = load(path);
    if (!clip) return nullptr;
    return m_effectClips.emplace(path, std::move(clip)).first->second.get();
  }

  // Reads a WAV through the file service and converts it to the mixer's format.
  std::unique_ptr<AudioClip> load(const char* path) const {
    if (m_device == 0 || !path || !*path) return nullptr;
    unsigned long size = 0;
    unsigned char* bytes = FileService::sharedFileService()->getFileData1(path, "rb", &size, true);
    if (!bytes) {
      Log("Audio: cannot read %s", path);
      return nullptr;
    }
    SDL_AudioSpec wavFormat;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    // The 1 tells SDL to close the source itself, on failure too. SDL_LoadWAV_RW allocates its own
    // sample buffer, so the file bytes can go right after.
    bool loaded = source && SDL_LoadWAV_RW(source, 1, &wavFormat, &samples, &length) != nullptr;
    delete[] bytes;
    if (!loaded) {
      Log("Audio: %s is not a playable WAV: %s", path, SDL_GetError());
      return nullptr;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, 2, kOutputRate) < 0) {
      Log("Audio: %s cannot be converted: %s", path, SDL_GetError());
      SDL_FreeWAV(samples);
      return nullptr;
    }
    auto clip = std::make_unique<AudioClip>();
    // SDL converts in place, so the buffer needs room for the largest intermediate size, which
    // len_mult gives.
    std::vector<Uint8> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult));
    std::memcpy(work.data(), samples, length);
    SDL_FreeWAV(samples);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
      Log("Audio: converting %s failed: %s", path, SDL_GetError());
      return nullptr;
    }
    std::size_t converted = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;
    // Rounds down to whole stereo frames: 4098 bytes give 1024 frames, so 2048 samples.
    clip->samples.resize(converted / 4 * 2);
    std::memcpy(clip->samples.data(), work.data(), clip->samples.size() * sizeof(int16_t));
    return clip;
  }

  SDL_AudioDeviceID m_device = 0;
  AudioMixer m_mixer;
  std::unique_ptr<AudioClip> m_music;
  std::map<std::string, std::unique_ptr<AudioClip>> m_effectClips;
  unsigned int m_lastId = 0;
};

}  // namespace

std::unique_ptr<IAudioEngine> CreatePlatformAudioEngine() { return SdlAudioEngine::Open(); }

}  // namespace engine
