#include "resource/ResObj.h"

#include <algorithm>
#include <cassert>

#include "engine/Log.h"
#include "resource/ResClock.h"
#include "resource/ResKey.h"
#include "resource/ResObjManager.h"
#include "resource/ResService.h"

namespace {

// A second release to zero must land after the first so that the newer queue
// entry is the one that counts.
constexpr unsigned kMinReleaseStepMs = 10;

}  // namespace

ResObj::ResObj(const char* name, ResObjManager* manager)
    : m_key(ResKeyOf(name)),
      m_manager(manager),
      m_serial(manager ? manager->GetNextResourceHandle() : 0),
      m_delayReleaseTime(manager ? manager->GetDefaultDelayReleaseTime() : 0),
      m_name(name) {}

ResObj::ResObj(const char* name, unsigned key, ResObjManager* manager)
    : m_key(key),
      m_manager(manager),
      m_serial(manager ? manager->GetNextResourceHandle() : 0),
      m_delayReleaseTime(manager ? manager->GetDefaultDelayReleaseTime() : 0),
      m_name(name) {
  assert(key == ResKeyOf(name) && "ResObj: key is not the name's key");
}

ResObj::~ResObj() {
  // The service would otherwise deliver to a deleted listener.
  if (m_state == STATE_REQUESTED) AbortRequest();
}

void ResObj::release() {
  if (m_refCount == 0) {
    engine::Log("Error occur, a obj reference already zero try release!");
    return;
  }
  if (--m_refCount == 0) OnRefCountZero(false);
}

void ResObj::OnRefCountZero(bool force) {
  if (!m_manager) return;
  if (m_releasePolicy == RELEASE_NEXT_FRAME || force) {
    m_manager->PushFastRelease(this);
  } else if (m_releasePolicy == RELEASE_DELAYED) {
    const unsigned due = ResClock::NowMs() + m_delayReleaseTime + m_manager->RandomReleaseJitterMs();
    m_releaseTime = std::max(due, m_releaseTime + kMinReleaseStepMs);
    m_manager->PushTimedRelease(m_releaseTime, this);
  }
}

void ResObj::AbortRequest() {
  // Without a service (stopped and gone) there is nothing left to withdraw.
  if (ResService* service = ResService::GetInstance()) service->AbortAsyncLoad(m_key, static_cast<unsigned>(m_requestHandle));
  m_requestHandle = 0;
}

void ResObj::PrepareResAsync() {
  if (m_state != STATE_EMPTY || m_source != SOURCE_FILE) return;
  m_state = STATE_REQUESTED;
  m_requestHandle = static_cast<int>(ResService::sharedResService()->RequestAsyncLoad(
      m_name.c_str(), m_key, this, m_priority, false, RES_REQUEST_FILE, nullptr));
}

void ResObj::OperationCompleted(unsigned handle, ResLoadInfo& info) { _OnAsyncPrepareFinish(handle, info); }

void ResObj::_OnAsyncPrepareFinish(unsigned handle, ResLoadInfo& info) {
  if (m_state != STATE_REQUESTED) {
    // "called in a wrong state!" in GBK, as the log has always shown it.
    engine::Log("ResObj::_OnAsyncPrepareFinish \xD4\xDA\xB4\xED\xCE\xF3\xB5\xC4\xD7\xB4\xCC\xAC\xB5\xF7\xD3\xC3!");
    return;
  }
  if (info.status != RES_STATUS_OK) {
    m_state = STATE_FAILED;
    CallLoadedListners();
    return;
  }
  // The bytes are ours now; the service must not free them.
  m_data.attach(info.GetBytes(), info.size, info.size, false);
  info.data = nullptr;
  info.size = 0;
  m_state = STATE_RAW;
  Present();
}

void ResObj::Present() {
  if (m_state != STATE_RAW || m_source == SOURCE_HELD) return;
  if (m_asyncPresent) {
    PresentImplAsync();
    // The asset type may have finished (or failed) inline and cleared the flag.
    if (m_asyncPresent && m_state == STATE_RAW) m_state = STATE_PRESENTING;
    return;
  }
  PresentImpl();
  m_state = STATE_OK;
  CallLoadedListners();
}

void ResObj::Depresent(bool force) {
  if (m_state != STATE_OK) return;
  if (!force && m_source == SOURCE_HELD) return;
  DepresentImpl();
  m_state = STATE_RAW;
}

void ResObj::SyncLoad() {
  if (m_state == STATE_REQUESTED) {
    AbortRequest();
    m_state = STATE_EMPTY;
  }
  if (m_state == STATE_EMPTY && m_source == SOURCE_FILE) {
    // Read on the spot so that the listeners still waiting are answered now.
    unsigned long size = 0;
    unsigned char* bytes = ResService::sharedResService()->ReadFileSync(m_name.c_str(), &size);
    if (!bytes) {
      m_state = STATE_FAILED;
      CallLoadedListners();
      return;
    }
    m_data.attach(bytes, static_cast<uint32_t>(size), static_cast<uint32_t>(size), false);
    m_state = STATE_RAW;
  }
  if (m_state == STATE_RAW) {
    m_asyncPresent = false;
    Present();
  }
}

void ResObj::Unload() {
  m_hasFirstListner = false;
  ReturnListnerList(m_listners);
  switch (m_state) {
    case STATE_EMPTY:
    case STATE_FAILED:
      // Nothing held; a failed object may be asked again.
      m_state = STATE_EMPTY;
      return;
    case STATE_OK:
      Depresent(true);
      break;
    case STATE_REQUESTED:
      AbortRequest();
      break;
    case STATE_PRESENTING:
      AbortPresentImpl();
      break;
    default:
      break;
  }
  m_data.release();
  m_state = STATE_EMPTY;
}

bool ResObj::Reload() {
  if (m_releasePolicy == RELEASE_KEEP) return false;
  Unload();
  PrepareResAsync();
  return true;
}

void ResObj::SetAsEmbeded(const unsigned char* bytes, unsigned int length) {
  Unload();
  m_source = SOURCE_EMBEDDED;
  m_data.append(bytes, length);
  m_state = STATE_RAW;
}

void ResObj::SetAsEmbededByFlag() {
  Unload();
  m_source = SOURCE_EMBEDDED;
  m_state = STATE_RAW;
}

void ResObj::AddLoadedListner(unsigned id, const Listner& listner) {
  if (!m_hasFirstListner && m_listners.empty()) {
    m_firstListnerId = id;
    m_firstListner = listner;
    m_hasFirstListner = true;
    return;
  }
  // A second one: all move to the list, whose storage comes from the
  // manager's pool rather than an allocation of each object's own.
  if (m_listners.empty() && m_manager) m_manager->LendListnerList(m_listners);
  if (m_hasFirstListner) {
    m_listners.insert(m_firstListnerId, m_firstListner);
    m_hasFirstListner = false;
  }
  m_listners.insert(id, listner);
}

void ResObj::ReturnListnerList(VectorMap<unsigned, Listner>& list) {
  // Only a list that held entries is sure to have storage worth pooling.
  if (!list.empty() && m_manager) {
    m_manager->ReturnListnerList(list);
  } else {
    list.clear();
  }
}

void ResObj::RemoveLoadedListner(unsigned id) {
  if (m_hasFirstListner && m_firstListnerId == id) {
    m_hasFirstListner = false;
    return;
  }
  m_listners.erase(id);
}

void ResObj::CallLoadedListners() {
  // Detached first: listeners may add or remove listeners, or notify again,
  // while being called.
  if (m_hasFirstListner) {
    m_hasFirstListner = false;
    const Listner only = m_firstListner;
    if (only.target) only.target->setResource(this, only.userData);
    return;
  }
  // The list lives on the stack, its storage borrowed from the pool and handed
  // back after the calls.
  VectorMap<unsigned, Listner> waiting;
  std::swap(waiting, m_listners);
  ResObjManager* const manager = m_manager;
  for (const auto& item : waiting) {
    if (item.second.target) item.second.target->setResource(this, item.second.userData);
  }
  if (manager) {
    // Not through this object: a listener may have removed it.
    if (!waiting.empty()) manager->ReturnListnerList(waiting);
  } else if (m_listners.empty()) {
    // No pool: keep the storage for the next wait.
    waiting.clear();
    std::swap(waiting, m_listners);
  }
}
