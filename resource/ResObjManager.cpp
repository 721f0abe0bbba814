/*
 * Keeps one object per key and routes each request by the object's state: an unfinished object
 * holds the listener itself, while a finished one has the call queued for the next update().
 * update() runs the queued calls first and the releases after them, so a listener that retains its
 * object in setResource() saves it from release in that same frame. Release queues hold key and
 * serial and look the object up again, whereas queued calls hold raw pointers and must be dropped
 * before their object is deleted.
 */
#include "resource/ResObjManager.h"

#include <cstring>

#include "engine/Log.h"
#include "resource/ResClock.h"
#include "resource/MemTool.h"
#include "resource/ResKey.h"
#include "resource/ResService.h"

namespace {

// Typical asset managers hold a few hundred objects; sized so that a level's
// worth of requests does not regrow the queues mid-frame.
constexpr unsigned kInitialResourceSlots = 512;
constexpr size_t kInitialQueueEntries = 128;

}  // namespace

ResObjManager::ResObjManager() : m_resources(kInitialResourceSlots) {
  m_fastRelease.reserve(kInitialQueueEntries);
  m_fastReleaseRunning.reserve(kInitialQueueEntries);
  m_timedRelease.reserve(kInitialQueueEntries);
  m_delayedCalls.reserve(kInitialQueueEntries);
  m_delayedCallsRunning.reserve(kInitialQueueEntries);
  m_listnerPool.reserve(kInitialQueueEntries);
}

// Virtual dispatch in a destructor stops at this class, so an override of DestroyAll() in a
// derived manager does not run here.
ResObjManager::~ResObjManager() { DestroyAll(); }

ResObj* ResObjManager::GetByName(const char* name) { return GetByHandle(ResKeyOf(name)); }

ResObj* ResObjManager::GetByHandle(unsigned key) { return m_resources.Find(key); }

ResObj* ResObjManager::Alive(unsigned key, unsigned serial) const {
  ResObj* found = m_resources.Find(key);
  return found && found->GetSerial() == serial ? found : nullptr;
}

unsigned ResObjManager::AsyncLoad(const char* name, const ResObj::Listner& listner, ResObj*& out,
                                  unsigned char priority, int value, bool flag) {
  const unsigned id = GetNextRequestId();
  const unsigned key = ResKeyOf(name);
  // Both lookups below usually miss the cache; this lets them wait together.
  if (const ResService* service = ResService::GetInstance()) service->PrefetchRequest(key);
  ResObj* res = GetByHandle(key);
  if (!res) res = Create(name, key);
  out = res;
  // The caller still gets an id when creation fails, but the listener is stored nowhere and hears
  // nothing.
  if (!res) return id;
  res->SetPriority(priority);
  res->SetLoadArgs(value, flag);
  // True for failed objects as well as loaded ones, so a failed asset is reported again, not
  // retried.
  if (res->IsInAir()) {
    m_delayedCalls.insert(id, DelayedCall{listner, res});
  } else {
    res->AddLoadedListner(id, listner);
    // Only an empty object starts a load; in the other unfinished states the listener just joins
    // the one under way.
    if (res->GetState() == ResObj::STATE_EMPTY) res->PrepareResAsync();
  }
  return id;
}

unsigned ResObjManager::AsyncPresent(const unsigned char* bytes, unsigned int length, const char* name,
                                     const ResObj::Listner& listner, ResObj*& out, unsigned char priority,
                                     int value, bool flag) {
  const unsigned id = GetNextRequestId();
  const unsigned key = ResKeyOf(name);
  ResObj* res = GetByHandle(key);
  if (!res) res = Create(name, key);
  out = res;
  if (!res) return id;
  res->SetPriority(priority);
  res->SetLoadArgs(value, flag);
  if (res->IsInAir()) {
    m_delayedCalls.insert(id, DelayedCall{listner, res});
    return id;
  }
  res->AddLoadedListner(id, listner);
  // The bytes are used only for an empty object; otherwise they are ignored and the listener gets
  // the outcome of the existing load.
  if (res->GetState() == ResObj::STATE_EMPTY) {
    // Finish as if the file had just arrived.
    ResLoadInfo info;
    info.kind = RES_REQUEST_FILE;
    if (MemTool::MallocResLoadInfo(info, length)) {
      // With length 0 bytes may be null, which memcpy must not be given.
      if (length) std::memcpy(info.data, bytes, length);
      info.status = RES_STATUS_OK;
    } else {
      info.status = RES_STATUS_NO_MEMORY;
    }
    res->SetState(ResObj::STATE_REQUESTED);
    res->OperationCompleted(0, info);
    // Frees whatever OperationCompleted() left in info, as the service does with a request's
    // result after delivery.
    MemTool::FreeResLoadInfo(info);
  }
  return id;
}

void ResObjManager::CancelAsyncLoad(ResObj* res, unsigned id) {
  // An id found here belongs to a finished object's queued call, so res is not touched.
  if (m_delayedCalls.erase(id)) return;
  if (res) res->RemoveLoadedListner(id);
}

void ResObjManager::AddResource(ResObj* res) {
  if (res) m_resources.Set(res->GetKey(), res);
}

void ResObjManager::Remove(unsigned key) {
  ResObj* res = m_resources.Erase(key);
  if (!res) return;
  DropDelayedCallsOf(res);
  res->DetachFromManager();
  delete res;
}

void ResObjManager::Remove(const char* name) { Remove(ResKeyOf(name)); }

bool ResObjManager::Reload(const char* name) {
  ResObj* res = GetByName(name);
  return res ? res->Reload() : false;
}

void ResObjManager::DropDelayedCallsOf(const ResObj* res) {
  // Calls of the current frame that are still to come must skip it too.
  for (auto& item : m_delayedCallsRunning) {
    // Blanked, not erased: update() may be iterating this list, and erasing would invalidate its
    // iterators.
    if (item.second.res == res) item.second.listner.target = nullptr;
  }
  for (auto it = m_delayedCalls.begin(); it != m_delayedCalls.end();) {
    it = it->second.res == res ? m_delayedCalls.erase(it) : it + 1;
  }
}

// Objects from SOURCE_HELD, and embedded ones that are not OK, are deleted without unloading or
// depresenting. res is gone on return.
void ResObjManager::ReleaseRes(ResObj* res) {
  if (res->GetSource() == ResObj::SOURCE_FILE) {
    res->Unload();
  } else if (res->GetSource() == ResObj::SOURCE_EMBEDDED && res->IsOk()) {
    res->Depresent(false);
  }
  Remove(res->GetKey());
}

void ResObjManager::update(float dt) {
  // Swapped out first: a call may ask for more resources.
  std::swap(m_delayedCalls, m_delayedCallsRunning);
  for (const auto& item : m_delayedCallsRunning) {
    const DelayedCall& call = item.second;
    if (call.listner.target) call.listner.target->setResource(call.res, call.listner.userData);
  }
  m_delayedCallsRunning.clear();

  std::swap(m_fastRelease, m_fastReleaseRunning);
  for (const QueuedRelease& entry : m_fastReleaseRunning) {
    ResObj* res = Alive(entry.key, entry.serial);
    // An object retained again since it was queued stays. A duplicate entry finds nothing, because
    // the first one unregistered the object.
    if (res && res->IsFreeable()) ReleaseRes(res);
  }
  m_fastReleaseRunning.clear();

  const unsigned now = ResClock::NowMs();
  size_t walked = 0;
  // Indexed: releasing an object can queue further entries at the back.
  while (walked < m_timedRelease.size()) {
    // Copied, since a release that queues another entry may reallocate the vector.
    const TimedRelease entry = m_timedRelease[walked];
    // The signed difference survives clock wraparound: due 5 with now 4294967290 gives 11, so the
    // entry is still 11 ms away.
    if (static_cast<int>(entry.due - now) > 0) break;
    ++walked;
    ResObj* res = Alive(entry.key, entry.serial);
    // An entry due before the object's current release time is passed over, so an object whose
    // release time has moved later outlives its older entries.
    if (!res || !res->IsFreeable() || entry.due < res->GetReleaseTime()) continue;
    ReleaseRes(res);
  }
  m_timedRelease.erase(m_timedRelease.begin(), m_timedRelease.begin() + walked);
}

void ResObjManager::RecycleRes() {
  std::swap(m_fastRelease, m_fastReleaseRunning);
  for (const QueuedRelease& entry : m_fastReleaseRunning) {
    ResObj* res = Alive(entry.key, entry.serial);
    if (res && res->IsFreeable()) ReleaseRes(res);
  }
  m_fastReleaseRunning.clear();
  std::vector<TimedRelease> timed;
  // Moved to a local list so that entries queued during the releases cannot disturb the loop.
  timed.swap(m_timedRelease);
  for (const TimedRelease& entry : timed) {
    ResObj* res = Alive(entry.key, entry.serial);
    if (!res || !res->IsFreeable() || entry.due < res->GetReleaseTime()) continue;
    ReleaseRes(res);
  }
  m_fastRelease.clear();
  m_timedRelease.clear();
}

void ResObjManager::DestroyAll() {
  m_delayedCalls.clear();
  std::vector<ResObj*> all;
  all.reserve(m_resources.size());
  m_resources.ForEach([&all](unsigned, ResObj* res) { all.push_back(res); });
  // Emptied before the first deletion, so a lookup made while objects are being torn down finds
  // none of them.
  m_resources.clear();
  for (ResObj* res : all) {
    // Reference counts are not consulted; pointers still held elsewhere are invalid afterwards.
    // Unloading comes before detaching, while the object can still reach its manager.
    res->Unload();
    res->DetachFromManager();
    delete res;
  }
  m_fastRelease.clear();
  m_timedRelease.clear();
}

void ResObjManager::dumpRes() {
  engine::Log("******************dump resource***************");
  m_resources.ForEach([](unsigned, ResObj* res) { engine::Log("%s", res->GetName()); });
}
