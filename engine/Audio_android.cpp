#include "engine/Audio.h"
#include "engine/Log.h"

namespace engine {

// The Android build has no native audio back end yet; music and effects run
// through the silent engine there.
std::unique_ptr<IAudioEngine> CreatePlatformAudioEngine() {
  Log("Audio: no native audio back end on this platform");
  return nullptr;
}

}  // namespace engine
