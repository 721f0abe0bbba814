// Keeps the installed content in step with the update server: reconciles the
// package's content with external storage at launch, installs the content
// databases, compares version files, downloads, verifies and merges patch
// databases, opens extension and expansion databases and fetches a new
// application package. A process-wide singleton driven by scripts; every call
// and report is on the GL thread except the two worker tasks (merge, install).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "content/PackVersionFile.h"

class ContentDatabaseSet;
class IScriptCaller;
class PatchDBLoadProgressListner;

// What the update manager asks of the application and its host.
class IVersionHost {
 public:
  virtual ~IVersionHost() = default;
  // The running package's version code; 0 when unknown.
  virtual int GetAppVersionCode() = 0;
  // The folder of the expansion database (with its slash), empty when none.
  virtual std::string getExpansionDBPath() = 0;
  // Hands a downloaded package file to the platform's installer.
  virtual void InstallPackage(const std::string& path) = 0;
};

// Report codes of the update handler.
enum VersionDiffType {
  kVersionDiffInitDB = -2,
  kVersionDiffDownload = 1,
  kVersionDiffApp = 2,
  kVersionDiffApply = 3,
};

class VersionManager {
 public:
  // The file of the application package in its channel's folder.
  static constexpr const char* kPackageFileName = "quillharbor.apk";

  static VersionManager* sharedManager();
  static void releaseInstance();

  // Wiring, done by the application before InitLocalFiles (all borrowed). By
  // default the host is the platform's and the databases the resource
  // service's (when it exists before the manager).
  void SetScriptCaller(IScriptCaller* caller) { m_caller = caller; }
  void SetDatabaseSet(ContentDatabaseSet* databases) { m_databases = databases; }
  void SetHost(IVersionHost* host) { m_host = host; }
  // Whether a newer remote version code asks for a new package (result 2);
  // on by default where packages can be installed.
  void SetAppVersionCheck(bool on) { m_appVersionCheck = on; }
  // The clock of the speed samples, in seconds; the frame timestamp in the game.
  using ClockFunc = double (*)();
  void SetClock(ClockFunc clock) { m_clock = clock; }
  double Now() const;

  // Launch reconciliation of the package's and the installation's content.
  void InitLocalFiles();

  // Script-visible.
  void SetUpdateCallBack(int handler);
  void GetVersionInfo(int handler, const char* url);
  void InitDB();
  std::vector<int> GetDiffPatchArray() const;
  bool LoadNextDiffPatch(int stepNumber);
  bool LoadNewAppPatch(const char* channel);
  // The local pack level and (level, size) of each remote level pack above it.
  int GetLevelDiffPack(std::vector<std::pair<int, int>>& packs) const;
  bool LoadLevelPack(int level);
  // (file, size) of the extension packs whose database is not open.
  void GetExtendPack(std::vector<std::pair<std::string, int>>& packs) const;
  bool LoadExtendPack(const char* file);
  // Posts the previous run's log (and a crash dump) to url.
  void SubmitLog(const char* url, const std::vector<std::pair<std::string, std::string>>& fields);

  // Native operations.
  int CompareVersionFiles(PackVersionFile& local, PackVersionFile& remote);
  bool LoadNextDiffPatch();
  // Runs on the resource worker: merges the patch database at path for step.
  bool PatchDBFile(int step, const std::string& path);
  static bool CreateTempDB(const std::string& path, const void* data, std::size_t length);
  void GetOBBPack(std::vector<ObbPackInfo>& list) const;
  void GetExtendpack(std::vector<ExtendPackInfo>& list) const;
  void ExecuteScriptHandle(int code, bool ok, bool finished, double fraction, double speed);

  // Completions, on the GL thread (called by the listeners).
  void CheckDBFinished(bool ok);
  void LoadVersionFileFinished(bool ok, const unsigned char* data, unsigned size);
  void LoadPatchDBFinished(int step, const std::string& path, bool ok);
  void PatchDBFinished(bool ok);
  void LoadAppPatchFinished(bool ok, const std::string& path);

  // Paths and names.
  std::string ExternalPath() const;
  std::string ExpansionPath() const;
  // False for a name from a version file that could leave its folder.
  static bool IsSafeRemoteName(const char* name);

  PackVersionFile& GetLocalFile() { return m_local; }
  PackVersionFile& GetRemoteFile() { return m_remote; }
  const std::vector<DiffPackInfo>& GetSteps() const { return m_steps; }
  int GetCompareResult() const { return m_compareResult; }
  const std::string& GetVersionUrl() const { return m_versionUrl; }
  bool HasProgressListener() const { return m_progress != nullptr; }

 private:
  VersionManager();
  ~VersionManager();

  int AppVersionCode() const;
  // Registers the one progress listener (replacing any other).
  void StartProgress(const std::string& name, unsigned initialBytes, int code);
  void StopProgress();
  void StartStep(const DiffPackInfo& step);
  bool StepPaths(const DiffPackInfo& step, std::string* remote, std::string* local) const;
  void StartPatchTask(int step, const std::string& path, int size);
  void StartAppDownload(const std::string& remote, const std::string& local, long long present);

  static VersionManager* s_instance;

  IScriptCaller* m_caller = nullptr;
  ContentDatabaseSet* m_databases = nullptr;
  IVersionHost* m_host = nullptr;
  bool m_appVersionCheck;
  ClockFunc m_clock = nullptr;

  std::vector<DiffPackInfo> m_steps;
  int m_nextStep = -1;
  // Written by the merge task on the resource worker, read on the GL thread.
  mutable std::mutex m_localMutex;
  PackVersionFile m_local;
  PackVersionFile m_remote;
  int m_versionHandler = 0;
  int m_updateHandler = 0;
  int m_versionRequest = -1;
  int m_patchRequest = -1;
  int m_compareResult = 0;
  std::unique_ptr<PatchDBLoadProgressListner> m_progress;
  std::string m_versionUrl;
};
