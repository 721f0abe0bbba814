// One queued request of the resource service: what to do, who waits for it and
// its result. Pooled and reused by the service; the listener list and the
// result belong to the GL thread, the result is written by the worker while it
// runs the request.
#pragma once

#include <cstddef>

#include "resource/ResLoadInfo.h"
#include "resource/ResObjPool.h"

class IResourceLoadListner;
struct HttpRequestInfo;

struct ResRequest {
  // Listeners beyond this on one request are refused.
  static constexpr int kMaxListeners = 256;
  // Most requests have one or two listeners; more move to a pooled block of
  // kMaxListeners, which keeps the pooled requests small.
  static constexpr int kInlineWaiters = 4;
  // Names are cut to 255 characters.
  static constexpr int kNameBytes = 256;

  // Thousands may be in flight during a level load; dense slabs keep their
  // pages few (the service pools the requests themselves as well).
  static void* operator new(std::size_t bytes) { return ResObjPool::Allocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) { ResObjPool::Free(block, bytes); }

  // The fields every request touches come first, so that queueing and delivery
  // stay within a few cache lines of this large object.
  int kind;
  unsigned key;
  unsigned char priority;  // larger runs first
  bool reportProgress;
  bool cancelled;  // written and read under the queue lock
  int timeout;
  int attempts;
  int listenerCount;
  ResRequest* next;  // link in the pending queue
  ResLoadInfo result;
  HttpRequestInfo* httpInfo;  // kinds 1 and 2; owned, deleted at delivery
  // A listener and the handle it was given, side by side.
  struct Waiter {
    IResourceLoadListner* listener;
    unsigned handle;
  };
  Waiter* waiters;  // inlineWaiters, or a block of kMaxListeners from the service's pool
  Waiter inlineWaiters[kInlineWaiters];
  char name[kNameBytes];
  char localFile[kNameBytes];

  void Reset() {
    kind = RES_REQUEST_FILE;
    key = 0;
    priority = 0;
    reportProgress = false;
    cancelled = false;
    timeout = 0;
    attempts = 1;
    listenerCount = 0;
    next = nullptr;
    result = ResLoadInfo();
    httpInfo = nullptr;
    waiters = inlineWaiters;
    name[0] = '\0';
    localFile[0] = '\0';
  }
};
