/*
 * Drives content updates as a chain of asynchronous requests. InitLocalFiles reconciles m_local
 * with the package and must come first, because later comparisons start from m_local. A downloaded
 * version file becomes m_remote, and comparing the two fills m_steps, the work list from which
 * steps are started by position. A step is downloaded, checked by MD5, then renamed, opened or
 * handed to the worker for merging, with each stage reported to the script through one handler.
 * m_local is shared with the worker under m_localMutex, while m_steps is read there without a lock
 * and so must not change during a merge.
 */
#include "content/VersionManager.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "content/ContentDatabaseSet.h"
#include "content/LogFile.h"
#include "content/LogTask.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"
#include "content/VersionTasks.h"
#include "engine/FileService.h"
#include "engine/Log.h"
#include "platform/HostServices.h"
#include "resource/ResKey.h"
#include "resource/ResService.h"
#include "script/IScriptCaller.h"

namespace {

#ifdef __ANDROID__
constexpr bool kCanInstallPackages = true;
#else
constexpr bool kCanInstallPackages = false;
#endif

// Fills one or two %s places. With a one-place format the extra argument is ignored, as printf
// allows. Text beyond 1023 characters is cut off.
std::string Format(const char* format, const char* a, const char* b = "") {
  char text[1024];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The steady clock doesn't jump when the device's time is changed. Its origin is arbitrary, so
// only differences between two readings mean something.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The application's facts and the install call, from the platform's host.
class HostVersionHost : public IVersionHost {
 public:
  int GetAppVersionCode() override { return platform::SharedHostServices()->getPackageVersionCode(); }
  std::string getExpansionDBPath() override { return platform::SharedHostServices()->getExpansionAPKPath(); }
  void InstallPackage(const std::string& path) override { platform::SharedHostServices()->installPackage(path); }
};

}  // namespace

VersionManager* VersionManager::s_instance = nullptr;

VersionManager* VersionManager::sharedManager() {
  if (!s_instance) s_instance = new VersionManager();
  return s_instance;
}

void VersionManager::releaseInstance() {
  // The destructor unregisters the progress listener, and deleting a null instance does nothing.
  // Pointers obtained earlier dangle afterwards, and the next sharedManager() builds a manager
  // with default wiring, so the caller, databases, host and clock must be set again.
  delete s_instance;
  s_instance = nullptr;
}

VersionManager::VersionManager() : m_appVersionCheck(kCanInstallPackages) {
  // Static because m_host is only borrowed: the host has to outlive this manager and serve one
  // created after releaseInstance.
  static HostVersionHost s_host;
  m_host = &s_host;
  if (ResService* service = ResService::GetInstance()) m_databases = service->GetDatabaseSet();
}

VersionManager::~VersionManager() { StopProgress(); }

double VersionManager::Now() const { return m_clock ? m_clock() : SteadySeconds(); }

int VersionManager::AppVersionCode() const { return m_host ? m_host->GetAppVersionCode() : 0; }

std::string VersionManager::ExternalPath() const {
  return engine::FileService::sharedFileService()->getExternalStoragePath();
}

std::string VersionManager::ExpansionPath() const {
  // An empty path stays empty instead of becoming "/", since callers read empty as "no expansion
  // folder"; StepPaths refuses an obb step on it.
  std::string path = m_host ? m_host->getExpansionDBPath() : std::string();
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool VersionManager::IsSafeRemoteName(const char* name) {
  // The names become parts of local paths: nothing may climb out of the
  // folder they are put in, or name another folder.
  if (!name || !*name || name[0] == '/') return false;
  // Two dots are refused anywhere in the name, not just as a folder of their own, so "a..b" fails
  // just as "../b" does.
  if (std::strstr(name, "..") || std::strchr(name, '\\')) return false;
  return true;
}

void VersionManager::ExecuteScriptHandle(int code, bool ok, bool finished, double fraction, double speed) {
  // The check comes before the first push, so a dropped report leaves no arguments behind on the
  // script side.
  if (!m_updateHandler || !m_caller) return;
  m_caller->PushInt(code);
  m_caller->PushBoolean(ok);
  m_caller->PushBoolean(finished);
  m_caller->PushFloat(fraction);
  m_caller->PushFloat(speed);
  // The count must equal the number of pushes above, and their order is what the script's handler
  // receives: code, ok, finished, fraction, speed.
  m_caller->ExecuteFunctionByHandler(m_updateHandler, 5);
}

void VersionManager::StartProgress(const std::string& name, unsigned initialBytes, int code) {
  // Removing the old listener first matters because assigning m_progress destroys it, and the
  // service would be left with a pointer to a dead object.
  StopProgress();
  m_progress.reset(new PatchDBLoadProgressListner(this, name, initialBytes, code));
  ResService::sharedResService()->AddUpdateProgressListner(m_progress.get());
}

void VersionManager::StopProgress() {
  if (!m_progress) return;
  // The service holds a raw pointer while m_progress owns the listener, so it has to be
  // unregistered before the reset. The service may already be gone at shutdown, hence the null
  // check.
  if (ResService* service = ResService::GetInstance()) service->RemoveUpdateProgressListner(m_progress.get());
  m_progress.reset();
}

// ---- launch -----------------------------------------------------------------

void VersionManager::InitLocalFiles() {
  engine::Log("InitLocalFiles");
  const int code = AppVersionCode();
  engine::FileService* files = engine::FileService::sharedFileService();
  const std::string external = ExternalPath();
  const std::string localPath = external + "pack_version.xml";

  PackVersionFile package;
  unsigned long packageSize = 0;
  const std::string packagePath = files->getResourceDirectory() + "pack_version.xml";
  std::unique_ptr<unsigned char[]> packageBytes(files->getFileData(packagePath.c_str(), "rb", &packageSize));
  if (packageBytes && package.LoadFromData(reinterpret_cast<const char*>(packageBytes.get()), packageSize)) {
    package.SetAppVersionCode(code);
  }

  // Held until the function returns. The mutex is not recursive, so nothing called from here on
  // may lock it again.
  std::lock_guard<std::mutex> lock(m_localMutex);
  if (PathTool::IsFileExsit(localPath.c_str())) {
    const bool loaded = m_local.Load(localPath.c_str());
    engine::Log(loaded ? "Load Pack Version File Succeeded: %s!" : "Load Pack Version File Failed: %s!",
                localPath.c_str());
  }
  engine::Log("local pak version %d, apk pak version %d", m_local.GetMaxVersion(), package.GetMaxVersion());

  // Stored content gives way to the package when the app version differs or the package's content
  // is newer. With stored app 5 and content 10, a package of app 6 replaces it whatever its
  // content version from 1 up, and one of app 5 does so with content 12 but not with content 9. A
  // package version below 1 never causes the deletion.
  if (package.GetMaxVersion() >= 1 && (m_local.GetAppVersionCode() != package.GetAppVersionCode() ||
                                       package.GetMaxVersion() > m_local.GetMaxVersion())) {
    engine::Log("new_full_apk try to del old db");
    // The name table ends with a null pointer, which stops this loop and the one in
    // CompareVersionFiles.
    for (const char* const* name = ContentDatabaseSet::kContentDbNames; *name; ++name) {
      PathTool::DeleteFileInDisk((external + *name).c_str());
    }
    // Without the folder the local version file could not be written, and every
    // launch would take the package for a new one and copy its content again.
    PathTool::CreateDirectoryInDisk(external.c_str());
    // The package's version file is copied byte for byte and then loaded back, so m_local reflects
    // what really reached the disk.
    const bool written = CreateTempDB(localPath, packageBytes.get(), packageSize);
    const bool loaded = written && m_local.Load(localPath.c_str());
    engine::Log(loaded ? "ReLoad Pack Version File Succeeded: %s!" : "ReLoad Pack Version File Failed: %s!",
                localPath.c_str());
  } else if (m_databases && !m_databases->IsPatchDBOpen()) {
    m_databases->OpenPatchDB(ContentDatabaseSet::kContentDbNames, false);
  }

  // The running app's code is stored after either branch. A copied package file may carry another
  // code, and without this the comparison above would differ at the next launch and delete the
  // databases again.
  if (m_local.GetAppVersionCode() != code) {
    m_local.SetAppVersionCode(code);
    m_local.Save(localPath.c_str());
  }
  char installed[64];
  // LoadNewAppPatch saves a package under its version code. Once the app runs as version 7,
  // patchs/7.apk has served its purpose and is removed.
  std::snprintf(installed, sizeof installed, "patchs/%d.apk", code);
  const std::string installedPath = external + installed;
  if (PathTool::IsFileExsit(installedPath.c_str())) PathTool::DeleteFileInDisk(installedPath.c_str());

  const ObbPackInfo& obb = m_local.GetObbPack();
  const std::string expansion = ExpansionPath();
  if (obb.file[0] && IsSafeRemoteName(obb.file) && m_databases) {
    const std::string obbPath = expansion + obb.file;
    // An expansion database downloads straight to its final name, so the exact size is what tells
    // a complete file from a partial one.
    if (PathTool::IsFileExsit(obbPath.c_str()) && FileSize(obbPath) == obb.size) {
      m_databases->OpenExpansionDB(obbPath.c_str());
    }
  }
  engine::Log("end InitLocalFiles");
}

bool VersionManager::CreateTempDB(const std::string& path, const void* data, std::size_t length) {
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  if (!file) return false;
  // A length of zero succeeds and leaves an empty file; data may then be null.
  const bool written = length == 0 || std::fwrite(data, 1, length, file) == length;
  // The file is closed in either case, and the close result counts too: buffered bytes may reach
  // the disk only then, so a full disk can first show up here.
  return std::fclose(file) == 0 && written;
}

// ---- installation -------------------------------------------------------------

void VersionManager::InitDB() {
  const std::string external = ExternalPath();
  if (external.empty() || !m_databases) {
    ExecuteScriptHandle(kVersionDiffInitDB, false, false, 1, 0);
    return;
  }
  PathTool::CreateDirectoryInDisk((external + "patchs").c_str());
  const std::string expansion = ExpansionPath();
  if (!expansion.empty()) PathTool::CreateDirectoryInDisk(expansion.c_str());
  SetTaskProgress(kCheckDBTaskName, 6);
  // On this path the result comes later through CheckDBFinished; the early return above reports at
  // once because no task will do it.
  ResService::sharedResService()->RequestAsyncTask(kCheckDBTaskName, new CheckDBTask(m_databases),
                                                   new CheckDbTaskListner(this));
  StartProgress(kCheckDBTaskName, 0, kVersionDiffInitDB);
}

void VersionManager::CheckDBFinished(bool ok) {
  // Stopped before the report, as in the other completions: the script may start new work from its
  // handler, and stopping afterwards would remove that work's listener.
  StopProgress();
  engine::Log(ok ? "InitDB Succeeded!" : "InitDB Failed!");
  ExecuteScriptHandle(kVersionDiffInitDB, ok, ok, ok ? 1 : 0, 0);
}

// ---- version check ----------------------------------------------------------

void VersionManager::SetUpdateCallBack(int handler) {
  // The previous handler is released only when it differs. Registering the same one again must not
  // release it, as it stays in use. Zero means no handler.
  if (m_updateHandler && m_updateHandler != handler && m_caller) m_caller->RemoveHandler(m_updateHandler);
  m_updateHandler = handler;
}

void VersionManager::GetVersionInfo(int handler, const char* url) {
  if (m_versionHandler && m_versionHandler != handler && m_caller) m_caller->RemoveHandler(m_versionHandler);
  m_versionHandler = handler;
  char version[32];
  {
    std::lock_guard<std::mutex> lock(m_localMutex);
    std::snprintf(version, sizeof version, "&v=%d", m_local.GetMaxVersion());
  }
  // The version is appended as a further parameter, so url must already contain a query: one
  // ending in "?a=1" becomes "?a=1&v=12" for local version 12.
  m_versionUrl = std::string(url ? url : "") + version;
  m_versionRequest = static_cast<int>(ResService::sharedResService()->RequestAsyncLoad(
      m_versionUrl.c_str(), ResKeyOf(m_versionUrl.c_str()), new LoadVersionFileListener(this), 0, false,
      RES_REQUEST_DOWNLOAD));
}

void VersionManager::LoadVersionFileFinished(bool ok, const unsigned char* data, unsigned size) {
  m_versionRequest = -1;
  if (ok) {
    engine::Log("Load Remote Version File Succeeded!");
    // Parsed into a temporary first, so a body that doesn't parse leaves the earlier m_remote
    // intact.
    PackVersionFile remote;
    if (data && remote.LoadFromData(reinterpret_cast<const char*>(data), size)) {
      m_remote = remote;
      std::lock_guard<std::mutex> lock(m_localMutex);
      m_compareResult = CompareVersionFiles(m_local, m_remote);
    }
  } else {
    engine::Log("Load Remote Version File Failed!");
    m_compareResult = -1;
  }
  if (!m_versionHandler || !m_caller) return;
  std::lock_guard<std::mutex> lock(m_localMutex);
  m_caller->PushInt(m_compareResult);
  m_caller->PushInt(static_cast<int>(m_steps.size()));
  m_caller->PushInt(m_local.GetMaxVersion());
  m_caller->PushInt(m_remote.GetMaxVersion());
  m_caller->PushInt(m_local.GetAppVersionCode());
  m_caller->PushInt(m_remote.GetAppVersionCode());
  m_caller->PushInt(m_remote.GetAppSize());
  m_caller->PushString(m_remote.GetUpdateUrl().c_str());
  // Eight values are pushed above, and the script reads them by position. A value added or moved
  // there changes both this count and the handler's parameters.
  m_caller->ExecuteFunctionByHandler(m_versionHandler, 8);
}

// Returns 2 when a newer application is required, 1 when steps are waiting and 0 when nothing is
// to be done; -1 is set by the caller for a failed download. It takes no lock itself, so the
// caller must hold m_localMutex when local is m_local.
int VersionManager::CompareVersionFiles(PackVersionFile& local, PackVersionFile& remote) {
  const int code = AppVersionCode();
  engine::Log("remote app version %d, local app version %d", remote.GetAppVersionCode(), code);
  engine::Log("remote pak version %d, local apk version %d", remote.GetMaxVersion(), local.GetMaxVersion());
  // Compares the running app's code, not the one stored in local; 0 means unknown and skips the
  // test. Code 5 against remote 6 gives 2, and the return comes before m_steps is rebuilt.
  if (m_appVersionCheck && code != 0 && code < remote.GetAppVersionCode()) return 2;

  int from = local.GetMaxVersion();
  PackInfo last;
  // The latest recorded pack, if there is one, overrides the maximum version as the starting point
  // of the difference.
  if (local.GetLatestPack(last)) from = last.version;
  m_steps.clear();
  remote.GetDiffPacks(from, m_steps);

  for (const char* const* name = ContentDatabaseSet::kContentDbNames; *name; ++name) {
    // A database's slot follows from the first letter of its name. Without m_databases no slot
    // counts as open, so each listed extension pack that matches a name gets a step.
    if (m_databases && m_databases->GetLetterDb((*name)[0])) continue;
    for (const ExtendPackInfo& extend : local.GetExtendPacks()) {
      if (std::strcmp(extend.file, *name) != 0) continue;
      DiffPackInfo step;
      // Zeroing the whole struct makes unset names empty and sizes 0. It requires DiffPackInfo to
      // stay plain data; a std::string member would be corrupted by it.
      std::memset(&step, 0, sizeof step);
      step.kind = kDiffPackExtend;
      step.extend = extend;
      // Inserted at the front, so missing databases come before the patches. Later finds go ahead
      // of earlier ones: missing A then B gives B, A, patches, and an obb step added below
      // precedes them all.
      m_steps.insert(m_steps.begin(), step);
    }
  }
  const ObbPackInfo& obb = local.GetObbPack();
  if (obb.file[0] && FileSize(ExpansionPath() + obb.file) != obb.size) {
    DiffPackInfo step;
    std::memset(&step, 0, sizeof step);
    step.kind = kDiffPackObb;
    step.obb = obb;
    m_steps.insert(m_steps.begin(), step);
  }
  if (m_steps.empty()) {
    // With -1, LoadNextDiffPatch() returns false until a later comparison or an explicit step
    // number sets a position.
    m_nextStep = -1;
    return 0;
  }
  m_nextStep = 0;
  return 1;
}

std::vector<int> VersionManager::GetDiffPatchArray() const {
  std::vector<int> sizes;
  // One size per step in m_steps order, so entry i belongs to LoadNextDiffPatch(i + 1).
  for (const DiffPackInfo& step : m_steps) sizes.push_back(step.pack.size);
  return sizes;
}

// ---- steps -----------------------------------------------------------------

bool VersionManager::StepPaths(const DiffPackInfo& step, std::string* remote, std::string* local) const {
  const PackInfo& pack = step.pack;
  const std::string external = ExternalPath();
  switch (step.kind) {
    case kDiffPackExtend:
      // The download goes to a ".downd" name and is renamed only after its MD5 matched, so the
      // final name doesn't hold a half-finished database. On refusal the output strings stay
      // untouched.
      if (!IsSafeRemoteName(pack.subDir) || !IsSafeRemoteName(step.extend.file)) return false;
      *remote = Format("patchs/%s/%s", pack.subDir, step.extend.file);
      *local = Format("%s%s.downd", external.c_str(), step.extend.file);
      return true;
    case kDiffPackObb:
      // No temporary name here: the file is written where it will be opened, and its size decides
      // at launch whether it is usable.
      if (!IsSafeRemoteName(pack.subDir) || !IsSafeRemoteName(step.obb.file) || ExpansionPath().empty()) return false;
      *remote = Format("patchs/%s/%s", pack.subDir, step.obb.file);
      *local = Format("%s%s", ExpansionPath().c_str(), step.obb.file);
      return true;
    default:
      // Kinds without a case of their own, such as kDiffPackLevel, come here. The folder name
      // turns into the local file name: subDir "12" maps patchs/12/main.sldb to patchs/12.sldb
      // under external storage.
      if (!IsSafeRemoteName(pack.subDir)) return false;
      *remote = Format("patchs/%s/main.sldb", pack.subDir);
      *local = Format("%spatchs/%s.sldb", external.c_str(), pack.subDir);
      return true;
  }
}

bool VersionManager::LoadNextDiffPatch(int stepNumber) {
  // Script numbers start at 1: step 3 selects m_steps[2], and 0 becomes -1, which the range check
  // refuses.
  m_nextStep = stepNumber - 1;
  return LoadNextDiffPatch();
}

bool VersionManager::LoadNextDiffPatch() {
  // False means just that no such step exists. A step that is refused or fails still returns true
  // and is reported through the update handler.
  if (m_nextStep < 0 || m_nextStep >= static_cast<int>(m_steps.size())) return false;
  const int index = m_nextStep;
  const DiffPackInfo& step = m_steps[index];
  std::string remote, local;
  if (!StepPaths(step, &remote, &local)) {
    engine::Log("LL_ERROR: VersionManager::LoadNextDiffPatch: step %d has no safe local path", index + 1);
    // Advanced before the report, so a handler that asks for the next step doesn't get this one
    // again.
    ++m_nextStep;
    ExecuteScriptHandle(kVersionDiffDownload, false, false, 0, 0);
    return true;
  }
  engine::Log("Start Load Patch DB: %s", remote.c_str());
  long long present = FileSize(local);
  // For a size of 1000, a file of 1000 bytes or more is not requested again unless its MD5 is
  // wrong, in which case it is deleted and fetched from the start. With 400 bytes present the code
  // goes on to the request and counts those 400 as initial progress.
  if (step.pack.size != 0 && present >= step.pack.size) {
    if (step.pack.md5[0] && PathTool::GetFileMd5(local.c_str()) != step.pack.md5) {
      PathTool::DeleteFileInDisk(local.c_str());
      present = 0;
    } else {
      // Advanced first because LoadPatchDBFinished reports to the script right away, and the
      // handler may call back into this method.
      ++m_nextStep;
      LoadPatchDBFinished(index, local, true);
      return true;
    }
  }
  if (step.pack.size == 0 && present > 0) {
    // Without a size a present file may be complete, and asking for the bytes
    // after its end only earns a refusal: fetch it whole again.
    PathTool::DeleteFileInDisk(local.c_str());
    present = 0;
  }
  PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(local.c_str()).c_str());
  // The listener carries index, so the completion finds its step although m_nextStep has moved on
  // by then.
  m_patchRequest = static_cast<int>(ResService::sharedResService()->RequestAsyncLoad(
      remote.c_str(), ResKeyOf(remote.c_str()), new LoadPatchDBListener(this, local, index), 0, true,
      RES_REQUEST_DOWNLOAD, local.c_str()));
  StartProgress(remote, static_cast<unsigned>(present), kVersionDiffDownload);
  ++m_nextStep;
  return true;
}

void VersionManager::LoadPatchDBFinished(int index, const std::string& path, bool ok) {
  m_patchRequest = -1;
  StopProgress();
  // A version check made during the download may have rebuilt m_steps, so the index is tested
  // again.
  if (index < 0 || index >= static_cast<int>(m_steps.size())) return;
  // A copy, not a reference: the reports below run script code that may append to m_steps and move
  // its elements.
  const DiffPackInfo step = m_steps[index];
  if (!ok) {
    engine::Log("Load Patch DB Failed: %s!", path.c_str());
    ExecuteScriptHandle(kVersionDiffDownload, false, false, 0, 0);
    return;
  }
  const std::string md5 = PathTool::GetFileMd5(path.c_str());
  if (md5 != step.pack.md5) {
    engine::Log("Load Patch DB MD5 error %s %s!", path.c_str(), md5.c_str());
    // A leftover file of full size would be taken as present at the next attempt; deleting it
    // forces a new download.
    PathTool::DeleteFileInDisk(path.c_str());
    ExecuteScriptHandle(kVersionDiffDownload, false, false, 0, 0);
    return;
  }
  engine::Log("Load Patch DB Succeeded: %s!", path.c_str());
  // Download and apply are reported separately. For a merged patch the apply report follows from
  // PatchDBFinished, once the worker is done.
  ExecuteScriptHandle(kVersionDiffDownload, true, true, 1, 0);
  switch (step.kind) {
    case kDiffPackExtend: {
      const std::string target = ExternalPath() + step.extend.file;
      // Source and target lie in the same folder. Keep it so, as rename can't move a file to
      // another file system.
      if (std::rename(path.c_str(), target.c_str()) != 0) {
        engine::Log("rename extend db failed :%s", path.c_str());
        ExecuteScriptHandle(kVersionDiffApply, false, false, 0, 0);
        return;
      }
      if (!m_databases || !m_databases->OpenExtendDownDB(step.extend.file)) {
        engine::Log("open extend db failed :%s", target.c_str());
      }
      ExecuteScriptHandle(kVersionDiffApply, true, true, 1, 0);
      return;
    }
    case kDiffPackObb:
      engine::Log("down obb  suc :%s", path.c_str());
      if (m_databases) m_databases->OpenExpansionDB(path.c_str());
      ExecuteScriptHandle(kVersionDiffApply, true, true, 1, 0);
      return;
    default:
      StartPatchTask(index, path, step.pack.size);
      return;
  }
}

void VersionManager::StartPatchTask(int step, const std::string& path, int size) {
  SetTaskProgress(kPatchDBTaskName, size);
  ResService::sharedResService()->RequestAsyncTask(kPatchDBTaskName, new PatchDBTask(this, path, step),
                                                   new PatchDBTaskListner(this));
  // Replaces the download's listener with one for the merge, so the script now gets progress under
  // kVersionDiffApply.
  StartProgress(kPatchDBTaskName, 0, kVersionDiffApply);
}

bool VersionManager::PatchDBFile(int index, const std::string& path) {
  if (!m_databases || index < 0 || index >= static_cast<int>(m_steps.size())) return false;
  // Steps are only changed by script calls, which must wait for this merge.
  const DiffPackInfo step = m_steps[index];
  sqlite3* patch = Sqlite3Tool::OpenDb(path.c_str(), false);
  if (!patch) return false;
  const ContentDatabaseSet::SlotTable slots = m_databases->GetOrCreatePatchDB(ContentDatabaseSet::kContentDbNames);
  const bool merged = MergePatchIntoSlots(slots.data(), patch, step.kind == kDiffPackLevel);
  // Closed before the file is deleted. The deletion happens whether or not the merge succeeded, so
  // a failed step has to be downloaded again.
  Sqlite3Tool::CloseDb(patch);
  PathTool::DeleteFileInDisk(path.c_str());
  if (!merged) return false;
  // Locked only now, so the GL thread isn't kept waiting for m_local throughout a long merge.
  std::lock_guard<std::mutex> lock(m_localMutex);
  // Recorded only after a complete merge: a failed one leaves the local version as it was, and the
  // next comparison can offer the pack again. If just the save fails, the pack counts as applied
  // in memory but not after a restart.
  m_local.AddDiffPack(step);
  return m_local.Save((ExternalPath() + "pack_version.xml").c_str());
}

void VersionManager::PatchDBFinished(bool ok) {
  StopProgress();
  engine::Log(ok ? "Patch DB Succeeded!" : "Patch DB Failed!");
  ExecuteScriptHandle(kVersionDiffApply, ok, ok, ok ? 1 : 0, 0);
}

// ---- level and extension packs ----------------------------------------------

int VersionManager::GetLevelDiffPack(std::vector<std::pair<int, int>>& packs) const {
  int level;
  {
    // Only m_local needs the lock; the worker's merge doesn't touch m_remote, which is read below
    // without it.
    std::lock_guard<std::mutex> lock(m_localMutex);
    level = m_local.GetPackLevel();
  }
  std::vector<LevelPackInfo> above;
  m_remote.GetDiffLevelPacks(level, above);
  for (const LevelPackInfo& pack : above) packs.emplace_back(pack.level, pack.size);
  return level;
}

bool VersionManager::LoadLevelPack(int level) {
  LevelPackInfo pack;
  // False when the remote file has no pack of that level, which is also the case before a version
  // file has been loaded, as long as m_remote is empty.
  if (!m_remote.GetLevelPack(level, pack)) return false;
  DiffPackInfo step;
  std::memset(&step, 0, sizeof step);
  step.kind = kDiffPackLevel;
  step.levelPack = pack;
  StartStep(step);
  return true;
}

void VersionManager::StartStep(const DiffPackInfo& step) {
  m_steps.push_back(step);
  // The new size is the script-style number of the step just added: with three steps before, it
  // sits at index 3 and is number 4. The position then moves past it, so earlier steps that
  // haven't run must be chosen by number.
  LoadNextDiffPatch(static_cast<int>(m_steps.size()));
}

void VersionManager::GetExtendpack(std::vector<ExtendPackInfo>& list) const {
  std::lock_guard<std::mutex> lock(m_localMutex);
  for (const ExtendPackInfo& extend : m_local.GetExtendPacks()) {
    if (m_databases && m_databases->GetLetterDb(extend.file[0])) continue;
    // Appends to what the caller passes in; the list isn't cleared first.
    list.push_back(extend);
  }
}

void VersionManager::GetExtendPack(std::vector<std::pair<std::string, int>>& packs) const {
  std::vector<ExtendPackInfo> list;
  // GetExtendpack, which differs in name only by a small p, takes m_localMutex itself. Locking
  // here as well would deadlock.
  GetExtendpack(list);
  for (const ExtendPackInfo& extend : list) packs.emplace_back(extend.file, extend.size);
}

bool VersionManager::LoadExtendPack(const char* file) {
  std::vector<ExtendPackInfo> matches;
  {
    std::lock_guard<std::mutex> lock(m_localMutex);
    for (const ExtendPackInfo& extend : m_local.GetExtendPacks()) {
      // Matches are copied under the lock and started after its release, because StartStep can run
      // script handlers, and those may call methods that lock m_localMutex. A null file matches
      // nothing.
      if (file && std::strcmp(extend.file, file) == 0) matches.push_back(extend);
    }
  }
  for (const ExtendPackInfo& extend : matches) {
    DiffPackInfo step;
    std::memset(&step, 0, sizeof step);
    step.kind = kDiffPackExtend;
    step.extend = extend;
    StartStep(step);
  }
  return false;
}

void VersionManager::GetOBBPack(std::vector<ObbPackInfo>& list) const {
  std::lock_guard<std::mutex> lock(m_localMutex);
  // Adds at most one entry; an empty file name means that no expansion database is listed.
  if (m_local.GetObbPack().file[0]) list.push_back(m_local.GetObbPack());
}

// ---- application package ------------------------------------------------------

bool VersionManager::LoadNewAppPatch(const char* channel) {
  const int code = m_remote.GetAppVersionCode();
  char remote[512];
  // Channel "x" and code 7 give the folder patchs/appx/7/ on the server, while the local file is
  // patchs/7.apk. InitLocalFiles relies on that local name to delete it later.
  std::snprintf(remote, sizeof remote, "patchs/app%s/%d/%s", channel ? channel : "", code, kPackageFileName);
  char local[64];
  std::snprintf(local, sizeof local, "patchs/%d.apk", code);
  const std::string localPath = ExternalPath() + local;
  long long present = FileSize(localPath);
  if (m_remote.GetAppSize() != 0 && present >= m_remote.GetAppSize()) {
    if (!m_remote.GetAppMd5().empty() && PathTool::GetFileMd5(localPath.c_str()) != m_remote.GetAppMd5()) {
      PathTool::DeleteFileInDisk(localPath.c_str());
      present = 0;
    } else {
      // A package already present in full takes the same completion path as a download, including
      // the MD5 check there, and is installed without a request.
      LoadAppPatchFinished(true, localPath);
      return true;
    }
  }
  if (m_remote.GetAppSize() == 0 && present > 0) {
    // As for steps: without a size, resuming could only ask past the end.
    PathTool::DeleteFileInDisk(localPath.c_str());
    present = 0;
  }
  StartAppDownload(remote, localPath, present);
  return true;
}

void VersionManager::StartAppDownload(const std::string& remote, const std::string& local, long long present) {
  PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(local.c_str()).c_str());
  // Shares m_patchRequest and the single progress listener with the step downloads, so starting
  // this during one of them replaces that step's progress reports.
  m_patchRequest = static_cast<int>(ResService::sharedResService()->RequestAsyncLoad(
      remote.c_str(), ResKeyOf(remote.c_str()), new LoadAppPatchListener(this, local), 0, true,
      RES_REQUEST_DOWNLOAD, local.c_str()));
  StartProgress(remote, static_cast<unsigned>(present), kVersionDiffApp);
}

void VersionManager::LoadAppPatchFinished(bool ok, const std::string& path) {
  m_patchRequest = -1;
  StopProgress();
  // A package is code the platform installs: never hand over one that does
  // not match what the version file promised.
  if (ok && !m_remote.GetAppMd5().empty() && PathTool::GetFileMd5(path.c_str()) != m_remote.GetAppMd5()) {
    engine::Log("Load app pack MD5 error %s!", path.c_str());
    PathTool::DeleteFileInDisk(path.c_str());
    // Turns a mismatch into an ordinary failure, so both cases leave through the single report
    // below and never reach the installer.
    ok = false;
  }
  if (!ok) {
    ExecuteScriptHandle(kVersionDiffApp, false, false, 0, 0);
    engine::Log("Load app pack File Failed!");
    return;
  }
  engine::Log("Installing app");
  if (m_host) m_host->InstallPackage(path);
  // Success here means that the package was handed over; whether the installation completes is up
  // to the platform.
  ExecuteScriptHandle(kVersionDiffApp, true, true, 1, 0);
}

// ---- log submission -----------------------------------------------------------

void VersionManager::SubmitLog(const char* url, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::map<std::string, std::string> map;
  // emplace keeps the first value of a repeated key: ("a", "1") followed by ("a", "2") submits
  // "1".
  for (const auto& field : fields) map.emplace(field.first, field.second);
  ResService::sharedResService()->DoAsyncTask(
      new LogTask(url ? url : "", std::move(map), ExternalPath(), LogFile::sharedLogFile()->GetPreviousLog()));
}
