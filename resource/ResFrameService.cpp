#include "resource/ResFrameService.h"

#include "resource/ResClock.h"
#include "resource/ResService.h"

void ResFrameService::Start() {
  ResClock::SetTimer(m_clock);
  ResService::sharedResService()->Start();
}

void ResFrameService::Update(float dt) { ResService::sharedResService()->update(dt); }

void ResFrameService::Stop() {
  if (ResService* service = ResService::GetInstance()) service->Stop();
  ResClock::SetTimer(nullptr);
}
