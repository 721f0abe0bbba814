// The update manager's worker tasks, completion listeners and progress
// listener. Tasks run on the resource worker and touch only the content
// databases and the local version file; listeners are called on the GL thread
// and forward to the manager. The resource service owns tasks and listeners
// handed to it; the manager owns its progress listener.
#pragma once

#include <string>

#include "content/PackVersionFile.h"
#include "resource/ResourceListner.h"
#include "resource/Task.h"

class ContentDatabaseSet;
struct sqlite3;
class VersionManager;

// Names under which the two tasks queue and report their progress.
constexpr const char* kCheckDBTaskName = "task/CheckDBTask";
constexpr const char* kPatchDBTaskName = "task/PatchDBTask";

// The process-wide progress record the two tasks fill: name and total are set
// on the GL thread before a task starts, the count queued from the worker.
void SetTaskProgress(const char* name, long long total);
void NotifyTaskProgress(unsigned count);

// Download and task progress, turned into (code, true, false, fraction, speed).
class PatchDBLoadProgressListner : public IResourceLoadProgressListner {
 public:
  PatchDBLoadProgressListner(VersionManager* manager, std::string name, unsigned initialBytes, int code);

  bool IsNeedNotify(const char* name) override { return m_name == name; }
  void OnSomethingUpdated(const char* name, long long delta, long long total) override;

  const std::string& GetName() const { return m_name; }
  float GetSpeed() const { return m_speed; }

 private:
  VersionManager* m_manager;
  std::string m_name;
  unsigned m_bytes;
  unsigned m_initialBytes;  // on disk before a resumed download
  double m_sampleTime;
  unsigned m_windowBytes = 0;
  float m_speed = 0;  // kilobytes per second
  int m_code;
};

class CheckDBTask : public Task {
 public:
  explicit CheckDBTask(ContentDatabaseSet* databases) : m_databases(databases) {}
  bool Do() override;
  void Free() override { delete this; }

 private:
  ContentDatabaseSet* m_databases;
};

class PatchDBTask : public Task {
 public:
  PatchDBTask(VersionManager* manager, std::string path, int step)
      : m_manager(manager), m_path(std::move(path)), m_step(step) {}
  bool Do() override;
  void Free() override { delete this; }

 private:
  VersionManager* m_manager;
  std::string m_path;
  int m_step;
};

// Base of the listeners below: deleted by Free().
class VersionListener : public IResourceLoadListner {
 public:
  explicit VersionListener(VersionManager* manager) : m_manager(manager) {}
  void Free() override { delete this; }

 protected:
  VersionManager* m_manager;
};

class CheckDbTaskListner : public VersionListener {
 public:
  using VersionListener::VersionListener;
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;
};

class LoadVersionFileListener : public VersionListener {
 public:
  using VersionListener::VersionListener;
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;
};

class LoadPatchDBListener : public VersionListener {
 public:
  LoadPatchDBListener(VersionManager* manager, std::string path, int step)
      : VersionListener(manager), m_path(std::move(path)), m_step(step) {}
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;

 private:
  std::string m_path;
  int m_step;
};

class PatchDBTaskListner : public VersionListener {
 public:
  using VersionListener::VersionListener;
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;
};

class LoadAppPatchListener : public VersionListener {
 public:
  LoadAppPatchListener(VersionManager* manager, std::string path) : VersionListener(manager), m_path(std::move(path)) {}
  void OperationCompleted(unsigned handle, ResLoadInfo& info) override;

 private:
  std::string m_path;
};

// Merges every record of patch into the letter databases of slots, each
// record committed on its own. What was stored stays when a record fails;
// false then.
bool MergePatchIntoSlots(sqlite3* const* slots, sqlite3* patch, bool versionCheck);
// The file's size, 0 when missing.
long long FileSize(const std::string& path);
