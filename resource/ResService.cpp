#include "resource/ResService.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "content/HttpClient.h"
#include "engine/Log.h"
#include "engine/NotificationCenter.h"
#include "resource/FileServiceResFileSource.h"
#include "resource/MemTool.h"
#include "resource/ResKey.h"

ResService* ResService::s_instance = nullptr;
std::atomic<bool> ResService::s_stopping{false};

namespace {

// A frame rarely finishes more than a few dozen requests; the lists keep
// whatever they grew to, so this only saves the first frames some regrowth.
constexpr size_t kInitialListEntries = 64;
// Request map slots for a busy level load; it grows if needed.
constexpr unsigned kInitialRequestSlots = 1024;
// How many deliveries ahead the pump starts loading a request's memory: enough
// to cover a memory access with the work of the deliveries in between.
constexpr size_t kPrefetchAhead = 4;
// Downloads without a file of their own and without a timeout get this limit.
constexpr int kDefaultHttpTimeoutMs = 10000;

void CopyCut(char* dst, const char* src, size_t bytes) {
  // Not strncpy: it would zero-fill the whole field for every request.
  const size_t n = src ? strnlen(src, bytes - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

ResService* ResService::sharedResService() {
  if (!s_instance) new ResService(1);
  return s_instance;
}

ResService* ResService::GetInstance() { return s_instance; }

void ResService::PurgeSharedResService() {
  if (!s_instance) return;
  s_instance->Stop();
  delete s_instance;
}

bool ResService::IsResModuleStopping() { return s_stopping.load(); }

ResService::ResService(int workerCount) : m_workerCount(workerCount), m_requests(kInitialRequestSlots) {
  assert(!s_instance && "ResService:Attempted to allocate a second instance of a singleton.");
  s_instance = this;
  m_finished.reserve(kInitialListEntries);
  m_finishedTaken.reserve(kInitialListEntries);
  m_delivery.reserve(kInitialListEntries);
  m_pool.reserve(kInitialListEntries);
  m_progress.reserve(kInitialListEntries);
  m_progressTaken.reserve(kInitialListEntries);
}

ResService::~ResService() {
  Stop();
  if (s_instance == this) s_instance = nullptr;
}

bool ResService::Start() {
  if (m_started) return true;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stop = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_taskStop = false;
  }
  s_stopping.store(false);
  // One resource worker whatever the configured count: requests keep their
  // strict priority order that way.
  m_resourceWorker = std::thread(&ResService::ResourceWorkerLoop, this);
  m_taskWorker = std::thread(&ResService::TaskWorkerLoop, this);
  m_started = true;
  return true;
}

void ResService::Stop() {
  s_stopping.store(true);
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stop = true;
  }
  m_queueCond.notify_all();
  if (m_resourceWorker.joinable()) m_resourceWorker.join();

  // Every request is in at least one of these places; gather them all before
  // freeing anything, so that listeners calling back in find nothing.
  std::vector<ResRequest*> all;
  m_pending.ForEach([&all](ResRequest* request) { all.push_back(request); });
  m_pending.Clear();
  {
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    all.insert(all.end(), m_finished.begin(), m_finished.end());
    m_finished.clear();
  }
  all.insert(all.end(), m_delivery.begin(), m_delivery.end());
  m_delivery.clear();
  m_requests.ForEach([&all](unsigned, ResRequest* request) { all.push_back(request); });
  m_requests.clear();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (ResRequest* request : all) {
    for (int i = 0; i < request->listenerCount; ++i) request->waiters[i].listener->Free();
    request->listenerCount = 0;
    FreeRequestContents(request);
    delete request;
  }
  for (ResRequest* request : m_pool) delete request;
  m_pool.clear();
  for (ResRequest::Waiter* block : m_waiterBlocks) delete[] block;
  m_waiterBlocks.clear();

  {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_taskStop = true;
  }
  m_taskCond.notify_all();
  if (m_taskWorker.joinable()) m_taskWorker.join();
  // Tasks still waiting are dropped unrun.
  for (int i = 0; i < m_taskCount; ++i) m_tasks[i]->Free();
  m_taskCount = 0;
  m_started = false;
}

void ResService::PrefetchRequestLines(const ResRequest* request) {
  // The fields every request writes: the header and the starts of its texts.
  const char* bytes = reinterpret_cast<const char*>(request);
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + 64, 1);
  __builtin_prefetch(bytes + offsetof(ResRequest, name), 1);
  __builtin_prefetch(bytes + offsetof(ResRequest, localFile), 1);
}

ResRequest* ResService::AcquireRequest() {
  ResRequest* request;
  if (m_pool.empty()) {
    request = new ResRequest;
  } else {
    request = m_pool.back();
    m_pool.pop_back();
    // Requests come in bursts; the next one is likely to want the next block.
    if (!m_pool.empty()) PrefetchRequestLines(m_pool.back());
  }
  request->Reset();
  return request;
}

ResRequest* ResService::FindOrQueue(const char* name, unsigned key, int kind, unsigned char priority,
                                    bool reportProgress, bool* coalesced) {
  ResRequest* request = m_requests.Find(key);
  *coalesced = request != nullptr;
  if (request) return request;
  request = AcquireRequest();
  m_requests.Set(key, request);
  request->kind = kind;
  CopyCut(request->name, name, sizeof request->name);
  request->key = key;
  request->priority = priority;
  request->reportProgress = reportProgress;
  request->result.kind = kind;
  request->result.status = RES_STATUS_NOT_FOUND;
  return request;
}

unsigned ResService::AddListener(ResRequest* request, IResourceLoadListner* listener) {
  const unsigned handle = ++m_listenerHandleCounter;
  if (!listener) return handle;
  listener->m_listenerHandle = handle;
  if (request->listenerCount >= ResRequest::kMaxListeners) {
    // It would never be called; freeing it now keeps the ownership promise.
    engine::Log("ResService: too many listeners on %s, one refused", request->name);
    listener->Free();
    return handle;
  }
  if (request->listenerCount == ResRequest::kInlineWaiters && request->waiters == request->inlineWaiters) {
    ResRequest::Waiter* block;
    if (m_waiterBlocks.empty()) {
      block = new ResRequest::Waiter[ResRequest::kMaxListeners];
    } else {
      block = m_waiterBlocks.back();
      m_waiterBlocks.pop_back();
    }
    std::copy(request->inlineWaiters, request->inlineWaiters + ResRequest::kInlineWaiters, block);
    request->waiters = block;
  }
  request->waiters[request->listenerCount] = ResRequest::Waiter{listener, handle};
  ++request->listenerCount;
  return handle;
}

void ResService::Enqueue(ResRequest* request) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    wasEmpty = m_pending.empty();
    m_pending.Push(request);
  }
  // The worker only sleeps on an empty queue, so only the first request of a
  // burst needs to wake it.
  if (wasEmpty) m_queueCond.notify_one();
}

unsigned ResService::RequestAsyncLoad(const char* name, unsigned key, IResourceLoadListner* listener,
                                      unsigned char priority, bool reportProgress, int kind, const char* localFile) {
  if (!name) name = "";
  if (std::strncmp(name, "http", 4) == 0) {
    kind = RES_REQUEST_DOWNLOAD;
    priority = 0;
  }
  bool coalesced = false;
  ResRequest* request = FindOrQueue(name, key, kind, priority, reportProgress, &coalesced);
  const unsigned handle = AddListener(request, listener);
  if (coalesced) return handle;
  if (kind == RES_REQUEST_DOWNLOAD || kind == RES_REQUEST_HTTP) {
    request->httpInfo = new HttpRequestInfo();
    request->httpInfo->timeout = -1;
    CopyCut(request->httpInfo->url, name, sizeof request->httpInfo->url);
    PrepareHttp(request, localFile);
  }
  Enqueue(request);
  return handle;
}

void ResService::PrepareHttp(ResRequest* request, const char* localFile) {
  CopyCut(request->localFile, localFile, sizeof request->localFile);
  CopyCut(request->httpInfo->localFile, localFile, sizeof request->httpInfo->localFile);
  // The transfer's overall limit; a plain download into memory must not hang.
  request->httpInfo->timeout = request->timeout;
  if (request->localFile[0] == '\0' && request->timeout == 0) request->httpInfo->timeout = kDefaultHttpTimeoutMs;
}

unsigned ResService::AsyncHttpRequest(const HttpRequestInfo& info, IResourceLoadListner* listener,
                                      bool reportProgress) {
  const char* url = info.url;
  char cut[HttpRequestInfo::kTextBytes];
  CopyCut(cut, url, sizeof cut);
  bool coalesced = false;
  ResRequest* request = FindOrQueue(cut, ResKeyOf(cut), RES_REQUEST_HTTP, info.priority, reportProgress, &coalesced);
  const unsigned handle = AddListener(request, listener);
  if (coalesced) return handle;
  request->httpInfo = new HttpRequestInfo(info);
  request->timeout = info.timeout;
  PrepareHttp(request, info.localFile);
  Enqueue(request);
  return handle;
}

unsigned ResService::RequestAsyncTask(const char* name, Task* task, IResourceLoadListner* listener) {
  bool coalesced = false;
  ResRequest* request = FindOrQueue(name, ResKeyOf(name), RES_REQUEST_TASK, 0, false, &coalesced);
  const unsigned handle = AddListener(request, listener);
  if (coalesced) {
    // The queued task of that name answers this listener too; this one would
    // otherwise never be run nor freed.
    if (task) task->Free();
    return handle;
  }
  request->result.data = task;
  Enqueue(request);
  return handle;
}

void ResService::AbortAsyncLoad(unsigned key, unsigned handle) {
  ResRequest* request = m_requests.Find(key);
  if (!request) return;
  int index = 0;
  while (index < request->listenerCount && request->waiters[index].handle != handle) ++index;
  if (index == request->listenerCount) return;
  IResourceLoadListner* listener = request->waiters[index].listener;
  bool emptied = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (int i = index + 1; i < request->listenerCount; ++i) {
      request->waiters[i - 1] = request->waiters[i];
    }
    --request->listenerCount;
    if (request->listenerCount == 0) {
      request->cancelled = true;
      emptied = true;
    }
  }
  if (emptied) m_requests.Erase(key);
  // Last, so that a listener withdrawing others from its Free() sees a
  // consistent request.
  listener->Free();
}

bool ResService::DoAsyncTask(Task* task) {
  if (!task) return false;
  {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    if (m_taskCount < kMaxWaitingTasks) {
      m_tasks[m_taskCount++] = task;
      task = nullptr;
    }
  }
  if (task) {
    engine::Log("ResService::DoAsyncTask: %d tasks already waiting, task dropped", kMaxWaitingTasks);
    task->Free();
    return false;
  }
  m_taskCond.notify_one();
  return true;
}

void ResService::AddUpdateProgressListner(IResourceLoadProgressListner* listener) {
  if (!listener) return;
  if (m_dispatchingProgress) {
    m_progressAddedWhileDispatching.push_back(listener);
    return;
  }
  if (m_progressListeners.find(listener) == m_progressListeners.end()) m_progressListeners.insert(listener);
}

void ResService::RemoveUpdateProgressListner(IResourceLoadProgressListner* listener) {
  if (m_dispatchingProgress) {
    m_progressRemovedWhileDispatching.push_back(listener);
    auto added = std::find(m_progressAddedWhileDispatching.begin(), m_progressAddedWhileDispatching.end(), listener);
    if (added != m_progressAddedWhileDispatching.end()) m_progressAddedWhileDispatching.erase(added);
    return;
  }
  m_progressListeners.erase(listener);
}

void ResService::_NotifyUpdateProgressInfo(const UpdateProgressInfo& record) {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  m_progress.push_back(record);
}

void ResService::SetWriteErrorHandler(WriteErrorHandler handler, void* context) {
  m_writeErrorHandler = handler;
  m_writeErrorContext = context;
}

const char* ResService::SetRemoteUrlPath(const char* path) {
  m_remoteUrlPath = path ? path : "";
  return m_remoteUrlPath.c_str();
}

void ResService::SetResHttpReferer(const char* referer) { m_httpReferer = referer ? referer : ""; }

unsigned char* ResService::ReadFileSync(const char* name, unsigned long* size) {
  if (size) *size = 0;
  return name ? Source()->ReadResFile(name, size, false) : nullptr;
}

IResFileSource* ResService::Source() {
  static FileServiceResFileSource s_fileService;
  IResFileSource* source = m_fileSource.load();
  return source ? source : &s_fileService;
}

void ResService::update(float dt) {
  m_frameTextureBytes = 0;
  {
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    m_finished.swap(m_finishedTaken);
  }
  m_delivery.insert(m_delivery.end(), m_finishedTaken.begin(), m_finishedTaken.end());
  m_finishedTaken.clear();

  size_t delivered = 0;
  while (delivered < m_delivery.size()) {
    if (m_frameTextureBytes > kFrameTextureBudgetBytes) break;
    PrefetchForDelivery(delivered);
    Deliver(m_delivery[delivered++]);
  }
  m_delivery.erase(m_delivery.begin(), m_delivery.begin() + static_cast<std::ptrdiff_t>(delivered));

  DispatchProgress();
}

void ResService::PrefetchForDelivery(size_t index) const {
  // Each delivery waits on memory that went cold while the worker ran: the
  // request, its map slot and its first listener, each needing the one before.
  // Started a few deliveries ahead, those waits overlap.
  const size_t count = m_delivery.size();
  if (index + 2 * kPrefetchAhead < count) {
    const char* far = reinterpret_cast<const char*>(m_delivery[index + 2 * kPrefetchAhead]);
    // Its first 128 bytes, wherever they fall across lines.
    __builtin_prefetch(far);
    __builtin_prefetch(far + 64);
    __builtin_prefetch(far + 127);
  }
  if (index + kPrefetchAhead < count) {
    const ResRequest* near = m_delivery[index + kPrefetchAhead];
    m_requests.Prefetch(near->key);
    if (near->listenerCount > 0) {
      // A listener's state sits in its first lines (a resource object's do).
      const char* listener = reinterpret_cast<const char*>(near->waiters[0].listener);
      __builtin_prefetch(listener);
      __builtin_prefetch(listener + 64);
      __builtin_prefetch(listener + 127);
    }
  }
}

void ResService::Deliver(ResRequest* request) {
  // Out of the map before any call: a listener asking for the same key again
  // gets a fresh request (delivered on a later frame), and withdrawals made
  // during the calls cannot reach this one.
  if (!request->cancelled && m_requests.Find(request->key) == request) m_requests.Erase(request->key);
  for (int i = 0; i < request->listenerCount; ++i) {
    IResourceLoadListner* listener = request->waiters[i].listener;
    listener->OperationCompleted(request->waiters[i].handle, request->result);
    listener->Free();
  }
  request->listenerCount = 0;
  // A cancelled request's result is discarded here too, never leaked.
  FreeRequestContents(request);
  m_pool.push_back(request);
}

void ResService::FreeRequestContents(ResRequest* request) {
  if (request->waiters != request->inlineWaiters) {
    m_waiterBlocks.push_back(request->waiters);
    request->waiters = request->inlineWaiters;
  }
  delete request->httpInfo;
  request->httpInfo = nullptr;
  MemTool::FreeResLoadInfo(request->result);
}

void ResService::DispatchProgress() {
  {
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_progress.swap(m_progressTaken);
  }
  if (m_progressTaken.empty()) return;
  if (m_writeError.exchange(false)) {
    // The script dialog first (installed by the application), then everyone
    // listening for the notification.
    if (m_writeErrorHandler) {
      m_writeErrorHandler(m_writeErrorContext);
    } else {
      engine::Log("ResService: a downloaded file could not be written");
    }
    engine::NotificationCenter::sharedNotificationCenter()->postNotification("WRITE_FILE_ERROR");
  }
  m_dispatchingProgress = true;
  for (size_t l = 0; l < m_progressListeners.size(); ++l) {
    IResourceLoadProgressListner* listener = m_progressListeners.at(l);
    for (const UpdateProgressInfo& record : m_progressTaken) {
      // A listener that withdrew during this dispatch hears nothing more.
      if (std::find(m_progressRemovedWhileDispatching.begin(), m_progressRemovedWhileDispatching.end(), listener) !=
          m_progressRemovedWhileDispatching.end())
        break;
      if (listener->IsNeedNotify(record.name)) listener->OnSomethingUpdated(record.name, record.delta, record.total);
    }
  }
  m_dispatchingProgress = false;
  for (IResourceLoadProgressListner* listener : m_progressRemovedWhileDispatching) m_progressListeners.erase(listener);
  m_progressRemovedWhileDispatching.clear();
  for (IResourceLoadProgressListner* listener : m_progressAddedWhileDispatching) AddUpdateProgressListner(listener);
  m_progressAddedWhileDispatching.clear();
  m_progressTaken.clear();
}

void ResService::ResourceWorkerLoop() {
  for (;;) {
    ResRequest* request = nullptr;
    bool cancelled = false;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      m_queueCond.wait(lock, [this] { return m_stop || !m_pending.empty(); });
      if (m_stop) return;
      request = m_pending.PopHighest();
      cancelled = request->cancelled;
    }
    if (!cancelled) Execute(request);
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    m_finished.push_back(request);
  }
}

void ResService::Execute(ResRequest* request) {
  switch (request->kind) {
    case RES_REQUEST_FILE:
      ExcuteSimpleResRequest(request);
      break;
    case RES_REQUEST_HTTP:
    case RES_REQUEST_DOWNLOAD: {
      HttpClient client;
      ExcuteHttpRequest(request, &client);
      break;
    }
    case RES_REQUEST_TASK: {
      Task* task = request->result.GetTask();
      request->result.status = (task && task->Do()) ? RES_STATUS_OK : RES_STATUS_RUNNING;
      break;
    }
    default:
      engine::Log("ResService: request kind %d of %s is not executed", request->kind, request->name);
      break;
  }
}

void ResService::ExcuteSimpleResRequest(ResRequest* request) {
  if (request->kind != RES_REQUEST_FILE) {
    engine::Log("ResService::ExcuteResRequest(), http request is un implemented.");
    return;
  }
  request->result.status = RES_STATUS_RUNNING;
  unsigned long size = 0;
  unsigned char* bytes = Source()->ReadResFile(request->name, &size, true);
  if (!bytes) {
    request->result.status = RES_STATUS_NOT_FOUND;
    return;
  }
  request->result.data = bytes;
  request->result.size = static_cast<unsigned int>(size);
  request->result.status = RES_STATUS_OK;
}

void ResService::TaskWorkerLoop() {
  Task* batch[kMaxWaitingTasks];
  for (;;) {
    int count = 0;
    {
      std::unique_lock<std::mutex> lock(m_taskMutex);
      m_taskCond.wait(lock, [this] { return m_taskStop || m_taskCount > 0; });
      if (m_taskStop) return;
      count = m_taskCount;
      std::copy(m_tasks, m_tasks + count, batch);
      m_taskCount = 0;
    }
    for (int i = 0; i < count; ++i) {
      batch[i]->Do();
      batch[i]->Free();
    }
  }
}
