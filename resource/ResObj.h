// A named, reference-counted game asset that loads its file through the
// resource service, turns the bytes into its usable form (presenting) and tells
// the parties waiting for it. Owned and deleted by its ResObjManager; GL thread
// only. Asset types derive from it and override the *Impl operations.
#pragma once

#include <cstddef>

#include "resource/ByteBuffer.h"
#include "resource/ResObjPool.h"
#include "resource/ResourceListner.h"
#include "resource/ResourceProtocol.h"
#include "util/StackString.h"
#include "util/VectorMap.h"

class ResObjManager;

class ResObj : public IResourceLoadListner {
 public:
  enum State {
    STATE_EMPTY = 0,
    STATE_REQUESTED = 1,   // file asked of the resource service
    STATE_RAW = 2,         // raw bytes held
    STATE_PRESENTING = 3,  // presenting on another thread
    STATE_OK = 4,
    STATE_FAILED = 5,
  };
  enum Source {
    SOURCE_FILE = 0,
    SOURCE_EMBEDDED = 1,  // bytes supplied by the owner
    SOURCE_HELD = 2,      // outside the present cycle
  };
  enum ReleasePolicy {
    RELEASE_NEXT_FRAME = 0,
    RELEASE_DELAYED = 1,
    RELEASE_KEEP = 2,  // never released automatically, cannot be reloaded
  };

  // A party waiting for the object; the target may be null.
  struct Listner {
    ResourceProtocol* target = nullptr;
    void* userData = nullptr;
    Listner() = default;
    Listner(ResourceProtocol* t, void* u) : target(t), userData(u) {}
  };

  // Objects of every asset type come from the resource object pool: a level
  // loads and releases hundreds of them, and the heap is slow at that.
  static void* operator new(std::size_t bytes) { return ResObjPool::Allocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) { ResObjPool::Free(block, bytes); }
  // Placement, which a class operator new would otherwise hide.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  ResObj(const char* name, ResObjManager* manager);
  // The same with the key already known (ResKeyOf(name)), as a manager's
  // Create gets it; saves hashing the name a second time.
  ResObj(const char* name, unsigned key, ResObjManager* manager);

  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;
  void Free() override {}
  ~ResObj() override;
  virtual void release();
  virtual void retain() { ++m_refCount; }
  virtual void PresentImpl() {}
  virtual void DepresentImpl() {}
  virtual void PresentImplAsync() {}
  virtual void AbortPresentImpl() {}

  // Reference count reached 0 (or force): queue the object for release.
  void OnRefCountZero(bool force);
  void PrepareResAsync();
  void Present();
  void Depresent(bool force);
  void SyncLoad();
  void Unload();
  // False for RELEASE_KEEP objects.
  bool Reload();
  void SetAsEmbeded(const unsigned char* bytes, unsigned int length);
  void SetAsEmbededByFlag();

  void AddLoadedListner(unsigned id, const Listner& listner);
  void RemoveLoadedListner(unsigned id);
  void CallLoadedListners();
  void NotifyLoadFinish() { CallLoadedListners(); }

  bool IsOk() const { return m_state == STATE_OK; }
  bool IsInAir() const { return m_state == STATE_OK || m_state == STATE_FAILED; }
  bool IsFreeable() const { return m_refCount == 0; }
  unsigned GetDelayReleaseTime() const { return m_delayReleaseTime; }
  void DetachFromManager() { m_manager = nullptr; }

  const char* GetName() const { return m_name.c_str(); }
  unsigned GetKey() const { return m_key; }
  unsigned GetSerial() const { return m_serial; }
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  int GetSource() const { return m_source; }
  void SetSource(int source) { m_source = source; }
  int GetReleasePolicy() const { return m_releasePolicy; }
  void SetReleasePolicy(int policy) { m_releasePolicy = policy; }
  unsigned char GetPriority() const { return m_priority; }
  void SetPriority(unsigned char priority) { m_priority = priority; }
  int GetRefCount() const { return m_refCount; }
  unsigned GetReleaseTime() const { return m_releaseTime; }
  ResObjManager* GetManager() const { return m_manager; }
  ByteBuffer& GetDataBlock() { return m_data; }
  bool IsAsyncPresent() const { return m_asyncPresent; }
  void SetAsyncPresent(bool on) { m_asyncPresent = on; }
  int GetLoadValue() const { return m_loadValue; }
  bool GetLoadFlag() const { return m_loadFlag; }
  void SetLoadArgs(int value, bool flag) {
    m_loadValue = value;
    m_loadFlag = flag;
  }
  std::size_t GetWaitingListnerCount() const { return m_listners.size() + (m_hasFirstListner ? 1 : 0); }

 protected:
  void _OnAsyncPrepareFinish(unsigned handle, ResLoadInfo& info);
  void AbortRequest();
  // Hands a list's storage back to the manager's pool, leaving it empty.
  void ReturnListnerList(VectorMap<unsigned, Listner>& list);

  unsigned m_key;
  int m_state = STATE_EMPTY;
  ByteBuffer m_data;
  int m_source = SOURCE_FILE;
  int m_releasePolicy = RELEASE_DELAYED;
  int m_requestHandle = 0;
  unsigned char m_priority = 4;
  bool m_asyncPresent = false;
  // The waiting listeners, in id order. While there is just one (the usual
  // case) it is kept in the object itself, in the lines a delivery touches
  // anyway; m_listners holds them all once there are more.
  bool m_hasFirstListner = false;
  unsigned m_firstListnerId = 0;
  Listner m_firstListner;
  VectorMap<unsigned, Listner> m_listners;
  ResObjManager* m_manager;
  int m_refCount = 0;
  unsigned m_releaseTime = 0;
  unsigned m_serial;  // unique within the manager; tells a queued object from a newer one
  unsigned m_delayReleaseTime;
  int m_loadValue = -1;
  bool m_loadFlag = false;

  // Last: the fields that loading and delivery touch then share the object's
  // first cache lines instead of sitting behind 256 bytes of text.
  StackString<256> m_name;
};
