// The process-wide asynchronous loader: files by name, downloads and tasks are
// queued by priority, run on the resource worker and delivered on the GL thread
// (a frame later at the earliest) to every listener that asked for the same
// key; a second worker runs fire-and-forget tasks. Requests, withdrawals,
// update() and the progress listeners are GL-thread only; progress records may
// come from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/ContentDatabaseSet.h"
#include "engine/Ref.h"
#include "resource/IResFileSource.h"
#include "resource/KVMap.h"
#include "resource/ResPendingQueue.h"
#include "resource/ResRequest.h"
#include "resource/ResourceListner.h"
#include "resource/Task.h"
#include "util/VectorSet.h"

class ResService;
class HttpClient;
struct HttpRequestInfo;

// A progress record: bytes or units since the last record, and the total.
struct UpdateProgressInfo {
  ResService* owner = nullptr;
  char name[256] = {0};
  long long delta = 0;
  long long total = 0;
};

class ResService : public engine::Ref {
 public:
  // New csprite texture bytes after which the pump leaves the rest of the
  // finished requests for the next frame, so one frame never uploads much more.
  static constexpr unsigned kFrameTextureBudgetBytes = 0x200000;
  // Fire-and-forget tasks waiting at once; more are dropped.
  static constexpr int kMaxWaitingTasks = 16;

  // Created on first use.
  static ResService* sharedResService();
  // The instance if there is one; never creates it.
  static ResService* GetInstance();
  // Stops and deletes the instance (the director's end).
  static void PurgeSharedResService();
  // Read by the HTTP progress functions while the service stops.
  static bool IsResModuleStopping();

  // Starts the resource worker and the task worker; true.
  bool Start();
  // Stops both workers and frees every request, result and listener exactly once
  // (listeners get Free() without a completion call).
  void Stop();

  // Queues a file load (kind 0) or a download (kind 2) and returns the handle
  // given to the listener; a name beginning with "http" is always a download at
  // priority 0. A request with the same key still undelivered is shared. The
  // service owns the listener until its Free().
  unsigned RequestAsyncLoad(const char* name, unsigned key, IResourceLoadListner* listener,
                            unsigned char priority = 4, bool reportProgress = false, int kind = RES_REQUEST_FILE,
                            const char* localFile = nullptr);
  // Queues a task (kind 4, priority 0) keyed by name; the service owns the task.
  // When a task of that name is already queued, this one is freed unrun and the
  // listener shares the queued one's result.
  unsigned RequestAsyncTask(const char* name, Task* task, IResourceLoadListner* listener);
  // Queues a script HTTP request (kind 1) with a copy of info, keyed by its url,
  // at the info's priority.
  unsigned AsyncHttpRequest(const HttpRequestInfo& info, IResourceLoadListner* listener, bool reportProgress);
  // A hint that a request with this key may follow soon: starts loading the
  // memory it would touch (its map slot, the next pooled request), so that the
  // caller's own lookups overlap with it. Changes nothing.
  void PrefetchRequest(unsigned key) const {
    m_requests.Prefetch(key);
    if (!m_pool.empty()) PrefetchRequestLines(m_pool.back());
  }
  // Withdraws one listener (its Free() is called now); a request left without
  // listeners is cancelled and its result discarded.
  void AbortAsyncLoad(unsigned key, unsigned handle);
  // Hands a task to the task worker; false (and the task freed) when
  // kMaxWaitingTasks already wait.
  bool DoAsyncTask(Task* task);

  // Borrowed; kept sorted, no duplicates.
  void AddUpdateProgressListner(IResourceLoadProgressListner* listener);
  void RemoveUpdateProgressListner(IResourceLoadProgressListner* listener);
  // Any thread.
  void _NotifyUpdateProgressInfo(const UpdateProgressInfo& record);
  // Any thread: a downloaded file could not be written.
  void SetWriteFileError() { m_writeError.store(true); }
  // Called on the GL thread by the pump for a write error, before the engine
  // notification "WRITE_FILE_ERROR" is posted; the application installs the
  // call of the script function "ShowDialog" with 1 here.
  using WriteErrorHandler = void (*)(void* context);
  void SetWriteErrorHandler(WriteErrorHandler handler, void* context);

  const char* SetRemoteUrlPath(const char* path);
  const std::string& GetRemoteUrlPath() const { return m_remoteUrlPath; }
  void SetResHttpReferer(const char* referer);
  const std::string& GetResHttpReferer() const { return m_httpReferer; }

  // Where kind-0 requests are read; borrowed, set before Start(). Without one
  // the engine's file service is used (database mode or the resource folder).
  void SetFileSource(IResFileSource* source) { m_fileSource.store(source); }
  // The same read done on the calling thread; null when not found.
  unsigned char* ReadFileSync(const char* name, unsigned long* size);

  // The content databases; the file service's database mode reads through them.
  ContentDatabaseSet* GetDatabaseSet() { return &m_databases; }
  unsigned char* getFileDataFromDB(const char* path, unsigned long* size, const char* mode, bool scratchChoice) {
    return m_databases.getFileDataFromDB(path, size, mode, scratchChoice);
  }

  // The previous run's log, filled by the run log on its first line.
  static constexpr unsigned kLogBufferBytes = 10240;
  char* GetLogBuffer() { return m_logBuffer; }
  const char* GetLog() const { return m_logBuffer; }

  // HTTP transfers (ResServiceHttp.cpp) ------------------------------------
  // Runs a request of kind 1 or 2 on the resource worker with a client made for
  // it; the outcome is written into the request's result.
  void ExcuteHttpRequest(ResRequest* request, HttpClient* client);
  // Queues a fire-and-forget form post of fields to url on the task worker.
  void PostHttpTask(const char* url, const std::map<std::string, std::string>& fields);
  // Bytes downloaded by transfers that report no progress of their own.
  long long GetDownloadedBytes() const { return m_downloadedBytes.load(); }
  // -------------------------------------------------------------------------

  // The per-frame pump.
  virtual void update(float dt);

  // The packed-sprite loader counts the texture bytes it creates this frame.
  void AddFrameTextureBytes(unsigned bytes) { m_frameTextureBytes += bytes; }
  unsigned GetFrameTextureBytes() const { return m_frameTextureBytes; }

  unsigned GetRequestCount() const { return m_requests.size(); }
  size_t GetPooledRequestCount() const { return m_pool.size(); }
  size_t GetUndeliveredCount() const { return m_delivery.size(); }
  int GetWorkerCount() const { return m_workerCount; }

 private:
  explicit ResService(int workerCount);
  ~ResService() override;

  static void PrefetchRequestLines(const ResRequest* request);
  ResRequest* AcquireRequest();
  ResRequest* FindOrQueue(const char* name, unsigned key, int kind, unsigned char priority, bool reportProgress,
                          bool* coalesced);
  unsigned AddListener(ResRequest* request, IResourceLoadListner* listener);
  void Enqueue(ResRequest* request);
  IResFileSource* Source();
  void PrepareHttp(ResRequest* request, const char* localFile);
  void PrefetchForDelivery(size_t index) const;
  void Deliver(ResRequest* request);
  void FreeRequestContents(ResRequest* request);
  void DispatchProgress();

  void ResourceWorkerLoop();
  void TaskWorkerLoop();
  void Execute(ResRequest* request);
  void ExcuteSimpleResRequest(ResRequest* request);

  static ResService* s_instance;
  static std::atomic<bool> s_stopping;

  int m_workerCount;
  bool m_started = false;

  KVMap<ResRequest> m_requests;
  std::vector<ResRequest*> m_pool;
  std::vector<ResRequest::Waiter*> m_waiterBlocks;
  unsigned m_listenerHandleCounter = 0;

  // Each group that another thread writes starts a cache line of its own, so
  // the worker taking its lock does not evict what the GL thread uses per
  // request (the pool, the handle counter) and the other way round.
  static constexpr size_t kCacheLine = 64;
  alignas(kCacheLine) std::mutex m_queueMutex;
  std::condition_variable m_queueCond;
  ResPendingQueue m_pending;
  bool m_stop = false;

  alignas(kCacheLine) std::mutex m_finishedMutex;
  std::vector<ResRequest*> m_finished;
  alignas(kCacheLine) std::vector<ResRequest*> m_finishedTaken;
  std::vector<ResRequest*> m_delivery;
  unsigned m_frameTextureBytes = 0;

  alignas(kCacheLine) std::mutex m_progressMutex;
  std::vector<UpdateProgressInfo> m_progress;
  std::vector<UpdateProgressInfo> m_progressTaken;
  alignas(kCacheLine) VectorSet<IResourceLoadProgressListner*> m_progressListeners;
  bool m_dispatchingProgress = false;
  std::vector<IResourceLoadProgressListner*> m_progressRemovedWhileDispatching;
  std::vector<IResourceLoadProgressListner*> m_progressAddedWhileDispatching;
  std::atomic<bool> m_writeError{false};
  std::atomic<long long> m_downloadedBytes{0};
  WriteErrorHandler m_writeErrorHandler = nullptr;
  void* m_writeErrorContext = nullptr;

  std::string m_httpReferer;
  std::string m_remoteUrlPath;
  std::atomic<IResFileSource*> m_fileSource{nullptr};
  ContentDatabaseSet m_databases;
  char m_logBuffer[kLogBufferBytes] = {0};

  alignas(kCacheLine) std::mutex m_taskMutex;
  std::condition_variable m_taskCond;
  Task* m_tasks[kMaxWaitingTasks] = {nullptr};
  int m_taskCount = 0;
  bool m_taskStop = false;

  std::thread m_resourceWorker;
  std::thread m_taskWorker;
};
