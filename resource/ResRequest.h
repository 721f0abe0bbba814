// One queued request of the resource service: what to do, who waits for it and
// its result. Pooled and reused by the service; the listener list and the
// result belong to the GL thread, the result is written by the worker while it
// runs the request.
#pragma once

#include "resource/ResLoadInfo.h"

class IResourceLoadListner;
struct HttpRequestInfo;

struct ResRequest {
  // Listeners beyond this on one request are refused.
  static constexpr int kMaxListeners = 256;
  // Names are cut to 255 characters.
  static constexpr int kNameBytes = 256;

  int kind;
  char name[kNameBytes];
  unsigned key;
  unsigned char priority;  // larger runs first
  int timeout;
  int attempts;
  bool reportProgress;
  IResourceLoadListner* listeners[kMaxListeners];
  unsigned handles[kMaxListeners];
  int listenerCount;
  ResLoadInfo result;
  bool cancelled;  // written and read under the queue lock
  char localFile[kNameBytes];
  HttpRequestInfo* httpInfo;  // kind 1: the script's request; owned, deleted at delivery

  void Reset() {
    kind = RES_REQUEST_FILE;
    name[0] = '\0';
    key = 0;
    priority = 0;
    timeout = 0;
    attempts = 1;
    reportProgress = false;
    listenerCount = 0;
    result = ResLoadInfo();
    cancelled = false;
    localFile[0] = '\0';
    httpInfo = nullptr;
  }
};
