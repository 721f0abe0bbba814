/*
 * Carries database checks and patch merges from the worker to the update manager, and turns counts
 * into progress calls on a script handle. SetTaskProgress must run before a task starts, since
 * NotifyTaskProgress sends its count with the name and total stored there. The Do methods pass the
 * work to the database set or the manager. The listeners reduce each result to a success flag,
 * plus the step, path or bytes that the manager needs.
 */
#include "content/VersionTasks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "content/ContentDatabaseSet.h"
#include "content/Sqlite3Tool.h"
#include "content/VersionManager.h"
#include "resource/ResService.h"

namespace {

// Speed samples span at least this long, so that one busy frame shows no spike.
constexpr double kSpeedSampleSeconds = 1.0;

std::mutex g_taskProgressMutex;
UpdateProgressInfo g_taskProgress;

}  // namespace

void SetTaskProgress(const char* name, long long total) {
  std::lock_guard<std::mutex> lock(g_taskProgressMutex);
  std::snprintf(g_taskProgress.name, sizeof g_taskProgress.name, "%s", name);
  g_taskProgress.total = total;
  g_taskProgress.delta = 0;
}

void NotifyTaskProgress(unsigned count) {
  ResService* service = ResService::GetInstance();
  if (!service) return;
  UpdateProgressInfo record;
  {
    // The record is copied under the lock and sent after its release, so the service is not called
    // with the mutex held. delta is replaced, not summed; OnSomethingUpdated does the adding.
    std::lock_guard<std::mutex> lock(g_taskProgressMutex);
    g_taskProgress.owner = service;
    g_taskProgress.delta = count;
    record = g_taskProgress;
  }
  service->_NotifyUpdateProgressInfo(record);
}

PatchDBLoadProgressListner::PatchDBLoadProgressListner(VersionManager* manager, std::string name,
                                                       unsigned initialBytes, int code)
    : m_manager(manager),
      m_name(std::move(name)),
      m_bytes(initialBytes),
      m_initialBytes(initialBytes),
      m_sampleTime(manager->Now()),
      m_code(code) {}

// With 100 bytes on disk, a total of 300 and a first delta of 100, m_bytes is 200 and the fraction
// 200 / 400 = 0.5. A negative total still reaches the script, with fraction 0.
void PatchDBLoadProgressListner::OnSomethingUpdated(const char* name, long long delta, long long total) {
  if (total == 0) return;
  m_bytes += static_cast<unsigned>(delta);
  m_windowBytes += static_cast<unsigned>(delta);
  const double now = m_manager->Now();
  const double elapsed = now - m_sampleTime;
  // Until a window closes, the last speed is repeated, 0 at first. 307200 bytes in 1.5 seconds
  // give 300 / 1.5 = 200.
  if (elapsed > kSpeedSampleSeconds) {
    m_speed = static_cast<float>(m_windowBytes / 1024.0 / elapsed);
    m_windowBytes = 0;
    m_sampleTime = now;
  }
  // A resumed download's total counts only the bytes still to come.
  const double fraction = total > 0 ? double(m_bytes) / double(total + m_initialBytes) : 0.0;
  m_manager->ExecuteScriptHandle(m_code, true, false, fraction, m_speed);
}

bool CheckDBTask::Do() {
  return m_databases && m_databases->CheckPatchDB(ContentDatabaseSet::kContentDbNames, &NotifyTaskProgress);
}

bool PatchDBTask::Do() { return m_manager->PatchDBFile(m_step, m_path); }

void CheckDbTaskListner::OperationCompleted(unsigned, ResLoadInfo& info) {
  m_manager->CheckDBFinished(info.status == RES_STATUS_OK);
}

void LoadVersionFileListener::OperationCompleted(unsigned, ResLoadInfo& info) {
  m_manager->LoadVersionFileFinished(info.status == RES_STATUS_OK, info.GetBytes(), info.size);
}

// Step and path were fixed when the listener was built, so the manager learns which download
// ended.
void LoadPatchDBListener::OperationCompleted(unsigned, ResLoadInfo& info) {
  m_manager->LoadPatchDBFinished(m_step, m_path, info.status == RES_STATUS_OK);
}

void PatchDBTaskListner::OperationCompleted(unsigned, ResLoadInfo& info) {
  m_manager->PatchDBFinished(info.status == RES_STATUS_OK);
}

void LoadAppPatchListener::OperationCompleted(unsigned, ResLoadInfo& info) {
  m_manager->LoadAppPatchFinished(info.status == RES_STATUS_OK, m_path);
}

bool MergePatchIntoSlots(sqlite3* const* slots, sqlite3* patch, bool versionCheck) {
  // Each stored record commits by itself (synchronous writes are off): a merge
  // cut short keeps every record it stored, and readers on the GL thread never
  // wait behind one long transaction.
  return Sqlite3Tool::MergePatchDbArray(slots, patch, &NotifyTaskProgress, versionCheck);
}

// Any stat failure gives 0, so a missing file and an empty one look alike to the caller.
long long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}
