// A service the director starts when the GL view is first set, updates every
// frame before anything else is scheduled, and stops when it is destroyed
// (the resource service, the texture decoder, the csprite manager register
// themselves). Registered objects are borrowed and must outlive the director's
// use of them. GL thread only.
#pragma once

namespace engine {

class IFrameService {
 public:
  virtual ~IFrameService() = default;
  virtual void Start() = 0;
  virtual void Update(float dt) = 0;
  virtual void Stop() = 0;
};

}  // namespace engine
