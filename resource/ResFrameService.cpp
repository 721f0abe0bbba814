/*
 * Passes the frame's start, update and stop on to the resource service and switches the release
 * clock along with them.
 */
#include "resource/ResFrameService.h"

#include "engine/Director.h"
#include "resource/ResClock.h"
#include "resource/ResService.h"

ResFrameService* ResFrameService::ForDirector() {
  static ResFrameService* service = [] {
    auto* created = new ResFrameService(nullptr);
    created->m_followsDirector = true;
    return created;
  }();
  return service;
}

void ResFrameService::Start() {
  // The director's timer is fetched anew at each start.
  ResClock::SetTimer(m_followsDirector ? engine::Director::getInstance()->getTimerHolder() : m_clock);
  ResService::sharedResService()->Start();
}

void ResFrameService::Update(float dt) { ResService::sharedResService()->update(dt); }

void ResFrameService::Stop() {
  // Does not go through sharedResService(), and a null instance is skipped.
  if (ResService* service = ResService::GetInstance()) service->Stop();
  ResClock::SetTimer(nullptr);
}
