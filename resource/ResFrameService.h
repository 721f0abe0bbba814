// Puts the resource service into the director's frame: started with the GL
// view, pumped every frame before anything else is scheduled, stopped with the
// director. It also hands the director's frame clock to the delayed release
// of resource objects. Owned by the application; GL thread only.
#pragma once

#include "engine/FrameService.h"

namespace engine {
class TimerHolder;
}

class ResFrameService : public engine::IFrameService {
 public:
  // The clock is borrowed and must outlive the service's use of it; null keeps
  // the process clock.
  explicit ResFrameService(const engine::TimerHolder* clock) : m_clock(clock) {}
  // The application's service: the release clock is the director's frame
  // clock as it is when the service starts (the director makes a new one
  // each time it is purged). Lives for the process.
  static ResFrameService* ForDirector();
  void Start() override;
  void Update(float dt) override;
  void Stop() override;

 private:
  const engine::TimerHolder* m_clock;
  bool m_followsDirector = false;
};
