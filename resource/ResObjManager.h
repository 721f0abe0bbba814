// The registry of one asset type: shares resource objects by name, delivers
// completion calls one frame late, and releases unreferenced objects on the
// next frame or after a delay. Owned by its asset subsystem; GL thread only.
#pragma once

#include <random>
#include <utility>
#include <vector>

#include "engine/Ref.h"
#include "resource/KVMap.h"
#include "resource/ResObj.h"
#include "util/VectorMap.h"

class ResObjManager : public engine::Ref {
 public:
  // Default wait between the last release and the deletion of an object.
  static constexpr unsigned kDefaultDelayReleaseMs = 50000;

  ResObjManager();
  ~ResObjManager() override;

  // Per frame: delayed listener calls, then the fast and due timed releases.
  virtual void update(float dt);
  // Creates an object of the asset type, registers it with AddResource and
  // returns it.
  virtual ResObj* Create(const char* name, unsigned key) = 0;
  virtual void Load(ResObj* res, int value) {}
  virtual void Unload(ResObj* res) {}
  virtual void DestroyAll();
  virtual ResObj* GetByName(const char* name);
  virtual ResObj* GetByHandle(unsigned key);

  // Returns the request id; the object (borrowed, not retained) is handed out.
  // The listener is never called from inside this call.
  unsigned AsyncLoad(const char* name, const ResObj::Listner& listner, ResObj*& out, unsigned char priority = 4,
                     int value = -1, bool flag = false);
  // The same with the file bytes supplied in memory (copied).
  unsigned AsyncPresent(const unsigned char* bytes, unsigned int length, const char* name,
                        const ResObj::Listner& listner, ResObj*& out, unsigned char priority = 4, int value = -1,
                        bool flag = false);
  void CancelAsyncLoad(ResObj* res, unsigned id);

  // Registers res under its key, replacing (not deleting) an earlier one.
  void AddResource(ResObj* res);
  // Unregister, detach and delete.
  void Remove(unsigned key);
  void Remove(const char* name);
  bool Reload(const char* name);
  // Memory pressure: every queued release now, due or not.
  void RecycleRes();
  void dumpRes();

  unsigned GetAllResourceCount() const { return m_resources.size(); }
  unsigned GetNextResourceHandle() { return ++m_resourceHandleCounter; }
  unsigned GetNextRequestId() { return ++m_requestIdCounter; }
  unsigned GetDefaultDelayReleaseTime() const { return m_defaultDelayReleaseTime; }
  void SetDefaultDelayReleaseTime(unsigned ms) { m_defaultDelayReleaseTime = ms; }

  // Called by ResObj when its count reaches 0.
  void PushFastRelease(ResObj* res) { m_fastRelease.push_back(QueuedRelease{res->GetKey(), res->GetSerial()}); }
  void PushTimedRelease(unsigned due, ResObj* res) {
    m_timedRelease.push_back(TimedRelease{due, res->GetKey(), res->GetSerial()});
  }
  unsigned RandomReleaseJitterMs() { return m_random() % 1000; }

  using ListnerList = VectorMap<unsigned, ResObj::Listner>;
  // Called by ResObj: an empty list takes a pooled one's storage (when there is
  // one); a list handed back leaves its storage in the pool and is empty after.
  void LendListnerList(ListnerList& list) {
    if (m_listnerPool.empty()) return;
    std::swap(list, m_listnerPool.back());
    m_listnerPool.pop_back();
  }
  void ReturnListnerList(ListnerList& list) {
    m_listnerPool.emplace_back();
    std::swap(list, m_listnerPool.back());
    m_listnerPool.back().clear();
  }

 protected:
  // Queued objects are looked up again by key and serial: by then the object
  // may be gone, or replaced by a new one under the same name.
  struct QueuedRelease {
    unsigned key;
    unsigned serial;
  };
  struct TimedRelease {
    unsigned due;
    unsigned key;
    unsigned serial;
  };
  struct DelayedCall {
    ResObj::Listner listner;
    ResObj* res;
  };

  // The object registered under key when it is still the one with that serial.
  ResObj* Alive(unsigned key, unsigned serial) const;
  // Unload or depresent as the source asks, unregister and delete.
  void ReleaseRes(ResObj* res);
  void DropDelayedCallsOf(const ResObj* res);

  KVMap<ResObj> m_resources;
  std::vector<QueuedRelease> m_fastRelease;
  std::vector<TimedRelease> m_timedRelease;
  VectorMap<unsigned, DelayedCall> m_delayedCalls;
  VectorMap<unsigned, DelayedCall> m_delayedCallsRunning;
  std::vector<QueuedRelease> m_fastReleaseRunning;
  // Storage for the lists of objects with more than one waiting listener (one
  // is kept in the object): as many as were in use at once at the peak.
  std::vector<ListnerList> m_listnerPool;
  unsigned m_resourceHandleCounter = 0;
  unsigned m_requestIdCounter = 0;
  unsigned m_defaultDelayReleaseTime = kDefaultDelayReleaseMs;
  std::minstd_rand m_random;
};
