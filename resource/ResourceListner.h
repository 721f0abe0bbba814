// The listener interfaces of the resource service: completion of a request and
// progress records. Listeners handed to the service are owned by it until it
// calls their Free(); all calls come on the GL thread.
#pragma once

#include "resource/ResLoadInfo.h"

class IResourceLoadListner {
 public:
  virtual void OperationCompleted(unsigned handle, ResLoadInfo& info) = 0;
  // Disposes of the listener; the service calls it once, after the completion
  // call or when the request is withdrawn or the service stops.
  virtual void Free() = 0;
  virtual ~IResourceLoadListner() = default;

  // Assigned by the service when the listener is registered.
  unsigned m_listenerHandle = 0;
};

class IResourceLoadProgressListner {
 public:
  virtual ~IResourceLoadProgressListner() = default;
  // True when this listener wants the progress records of that name.
  virtual bool IsNeedNotify(const char* name) = 0;
  virtual void OnSomethingUpdated(const char* name, long long delta, long long total) = 0;
};
