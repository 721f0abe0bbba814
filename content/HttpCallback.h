// Hands a script HTTP request's answer to its script handler: (true when the
// status is 0, the body as text). Owned by the resource service once queued,
// which calls Free() after delivery; GL thread only.
#pragma once

#include "resource/ResourceListner.h"

class IScriptCaller;

class HttpCallback : public IResourceLoadListner {
 public:
  // handler 0 means none; the callback releases a held handler when done.
  HttpCallback(IScriptCaller* caller, int handler) : m_caller(caller), m_handler(handler) {}

  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;
  // Releases a handler never called (a withdrawn request) and deletes this.
  void Free() override;

 private:
  ~HttpCallback() override = default;
  void ReleaseHandler();

  IScriptCaller* m_caller;
  int m_handler;
};
