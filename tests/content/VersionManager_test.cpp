// The update manager against nginx and the fault server on loopback, with
// content and update folders made by gamecore-pack.
#include <gtest/gtest.h>

#include <filesystem>

#include "UpdateTestSupport.h"
#include "content/PackVersionFile.h"
#include "engine/FileService.h"
#include "content/PathTool.h"
#include "content/VersionTasks.h"
#include "resource/ResService.h"

using namespace update_test;

namespace {

const std::vector<std::pair<std::string, std::string>> kBaseContent = {
    {"script/main.lua", "v0"}, {"effect/fx.txt", "fx"}, {"ui/a.xml", "<a0/>"},
    {"wmap/m.txt", "map"},     {"icon/i.txt", "icon"},  {"media/s.txt", "sound"}};

class VersionManagerTest : public UpdateFixture {
 protected:
  // The package: the six databases of the base content and its version file.
  void MakePackage(int maxVersion, const std::string& extra = "") {
    const std::string dbs = BuildContent("base", kBaseContent, 1);
    for (const char* const* name = ContentDatabaseSet::kContentDbNames; *name; ++name)
      std::filesystem::copy_file(dbs + "/" + *name, Package(*name));
    WriteText(Package("pack_version.xml"), "<PackFile max_version=\"" + std::to_string(maxVersion) +
                                               "\"><PackInfoList/>" + extra + "</PackFile>");
  }
  // Launch reconciliation and the installation of the databases.
  void Install() {
    m_manager->InitLocalFiles();
    m_manager->InitDB();
    ASSERT_TRUE(WaitForOutcome(kVersionDiffInitDB));
    ASSERT_TRUE(ReportsOf(kVersionDiffInitDB).back().ok);
  }
  // A patch database of base content changed by files, at record version.
  std::string MakePatch(const std::string& name, std::vector<std::pair<std::string, std::string>> files,
                        int version) {
    std::vector<std::pair<std::string, std::string>> content = kBaseContent;
    for (auto& f : files) {
      bool replaced = false;
      for (auto& c : content)
        if (c.first == f.first) c.second = f.second, replaced = true;
      if (!replaced) content.push_back(f);
    }
    const std::string dbs = BuildContent(name, content, version);
    const std::string out = Work(name + ".sldb");
    EXPECT_TRUE(Pack("patch " + Q(Work("base")) + " " + Q(dbs) + " " + Q(out)));
    return out;
  }
  void Release(const std::string& arguments) { ASSERT_TRUE(Pack("release " + Q(Served("")) + " " + arguments)); }
  void CheckVersion() {
    const size_t before = m_caller.calls.size();
    m_manager->GetVersionInfo(kVersionHandler, (ResService::sharedResService()->GetRemoteUrlPath() +
                                                "pack_version.xml?channel=test").c_str());
    ASSERT_TRUE(PumpUntil([&] {
      for (size_t i = before; i < m_caller.calls.size(); ++i)
        if (m_caller.calls[i].handler == kVersionHandler) return true;
      return false;
    }));
  }
  int Reported(int code, bool ok) const {
    int n = 0;
    for (const Report& r : ReportsOf(code)) n += r.finished == ok && r.ok == ok && (ok || r.fraction == 0);
    return n;
  }
};

// Catches a first launch that keeps stale external databases or fails to copy
// the package's six, and a next launch that copies them again.
TEST_F(VersionManagerTest, FirstLaunchInstallsPackageDatabasesNextLaunchKeepsThem) {
  MakePackage(5);
  WriteText(External("ui.sldb"), "stale, from an older package");
  Install();
  for (const char* const* name = ContentDatabaseSet::kContentDbNames; *name; ++name)
    EXPECT_TRUE(Exists(External(*name))) << *name;
  EXPECT_EQ("<a0/>", ReadContent("ui/a.xml"));
  EXPECT_EQ("sound", ReadContent("media/s.txt"));
  PackVersionFile local;
  ASSERT_TRUE(local.Load(External("pack_version.xml").c_str()));
  EXPECT_EQ(5, local.GetMaxVersion());
  EXPECT_EQ(m_host.versionCode, local.GetAppVersionCode());
  // Progress in sixths (those that came before the result), then the result.
  const std::vector<Report> reports = ReportsOf(kVersionDiffInitDB);
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_NEAR(double(i + 1) / 6, reports[i].fraction, 1e-6);
    EXPECT_FALSE(reports[i].finished);
  }
  EXPECT_TRUE(reports.back().finished);

  const auto stamp = std::filesystem::last_write_time(External("ui.sldb"));
  Relaunch();
  m_manager->InitLocalFiles();
  EXPECT_EQ("<a0/>", ReadContent("ui/a.xml"));
  EXPECT_EQ(stamp, std::filesystem::last_write_time(External("ui.sldb")));
}

// Catches a first launch without the storage folder that cannot record the
// package's version file (every launch would then copy the content again).
TEST_F(VersionManagerTest, FirstLaunchCreatesTheStorageFolder) {
  MakePackage(2);
  std::filesystem::remove_all(m_root + "/ext");
  Install();
  PackVersionFile local;
  ASSERT_TRUE(local.Load(External("pack_version.xml").c_str()));
  EXPECT_EQ(2, local.GetMaxVersion());
  const auto stamp = std::filesystem::last_write_time(External("ui.sldb"));
  Relaunch();
  Install();
  EXPECT_EQ(stamp, std::filesystem::last_write_time(External("ui.sldb")));
}

// Catches an update path that ignores a combined pack, sizes that do not
// match the steps, a downloaded step not merged or not recorded, and a step
// whose file is already complete being fetched again.
TEST_F(VersionManagerTest, VersionCheckCombinedPackThenIncrementalSteps) {
  MakePackage(1);
  Install();
  const std::string p2 = MakePatch("p2", {{"ui/a.xml", "<a2/>"}}, 2);
  const std::string p3 = MakePatch("p3", {{"ui/a.xml", "<a2/>"}, {"script/main.lua", "v3"}}, 3);
  const std::string p4 = MakePatch("p4", {{"ui/new.xml", "new"}}, 4);
  Release("--pack 2 " + Q(p2) + " --pack 3 " + Q(p3) + " --combined 2 3 " + Q(p3) + " --pack 4 " + Q(p4));
  CheckVersion();
  std::vector<Value> call = LastVersionCall();
  ASSERT_EQ(8u, call.size());
  EXPECT_EQ(1, call[0].number);  // steps to apply
  EXPECT_EQ(2, call[1].number);  // combined 2-3, then 4
  EXPECT_EQ(1, call[2].number);
  EXPECT_EQ(4, call[3].number);
  EXPECT_EQ(m_host.versionCode, call[4].number);
  ASSERT_EQ(2u, m_manager->GetSteps().size());
  EXPECT_EQ(kDiffPackCombined, m_manager->GetSteps()[0].kind);
  EXPECT_EQ(std::vector<int>({int(std::filesystem::file_size(p3)), int(std::filesystem::file_size(p4))}),
            m_manager->GetDiffPatchArray());

  EXPECT_FALSE(m_manager->LoadNextDiffPatch(0));
  EXPECT_FALSE(m_manager->LoadNextDiffPatch(3));
  EXPECT_TRUE(Reports().empty() || Reports().back().code == kVersionDiffInitDB);

  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffDownload, true));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ("<a2/>", ReadContent("ui/a.xml"));
  EXPECT_EQ("v3", ReadContent("script/main.lua"));
  EXPECT_FALSE(Exists(External("patchs/c2_3.sldb")));  // merged, then deleted

  // Step 2's file is already complete: reported at once, before any frame.
  std::filesystem::copy_file(p4, External("patchs/4.sldb"));
  m_caller.calls.clear();
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(2));
  EXPECT_EQ(1, Reported(kVersionDiffDownload, true));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ("new", ReadContent("ui/new.xml"));

  PackVersionFile local;
  ASSERT_TRUE(local.Load(External("pack_version.xml").c_str()));
  EXPECT_EQ(4, local.GetMaxVersion());
  EXPECT_EQ(3, local.GetLastEndCombinedVersion());
  CheckVersion();
  EXPECT_EQ(0, LastVersionCall()[0].number);  // up to date
}

// Catches a step without a size that is not fetched again although its file
// is present (and complete: resuming after its end would be refused).
TEST_F(VersionManagerTest, StepWithoutSizeIsDownloadedAgain) {
  MakePackage(1);
  Install();
  const std::string p2 = MakePatch("p2", {{"ui/a.xml", "<a2/>"}}, 2);
  Release("--pack 2 " + Q(p2));
  std::string xml = ReadText(Served("pack_version.xml"));
  const size_t size = xml.find("size=\"", xml.find("<PackInfo ")) + 6;
  xml.replace(size, xml.find('"', size) - size, "0");
  WriteText(Served("pack_version.xml"), xml);
  std::filesystem::create_directories(External("patchs"));
  std::filesystem::copy_file(p2, External("patchs/2.sldb"));
  CheckVersion();
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  EXPECT_TRUE(ReportsOf(kVersionDiffDownload).empty());  // not taken as complete
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ("<a2/>", ReadContent("ui/a.xml"));
}

// Catches a version file that cannot be fetched reported as anything but -1,
// and one that does not parse changing the last comparison.
TEST_F(VersionManagerTest, UnreachableOrBrokenVersionFile) {
  MakePackage(1);
  Install();
  CheckVersion();  // nothing served yet: a 404
  ASSERT_EQ(8u, LastVersionCall().size());
  EXPECT_EQ(-1, LastVersionCall()[0].number);
  Release("--pack 2 " + Q(MakePatch("p2", {{"ui/a.xml", "<a2/>"}}, 2)));
  CheckVersion();
  EXPECT_EQ(1, LastVersionCall()[0].number);
  WriteText(Served("pack_version.xml"), "<PackFile max_version=\"9\"><Broken");
  CheckVersion();
  EXPECT_EQ(1, LastVersionCall()[0].number);
  EXPECT_EQ(2, LastVersionCall()[3].number);  // the remote file of the last good fetch
}

// Catches a wrong download kept or merged, and a failure reported as success.
TEST_F(VersionManagerTest, WrongMd5DeletesTheDownload) {
  MakePackage(1);
  Install();
  Release("--pack 2 " + Q(MakePatch("p2", {{"ui/a.xml", "<a2/>"}}, 2)));
  std::string xml = ReadText(Served("pack_version.xml"));
  const size_t md5 = xml.find("md5=\"", xml.find("<PackInfo ")) + 5;
  xml.replace(md5, 32, std::string(32, '0'));
  WriteText(Served("pack_version.xml"), xml);
  LogCapture log;
  CheckVersion();
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffDownload));
  EXPECT_EQ(1, Reported(kVersionDiffDownload, false));
  EXPECT_TRUE(ReportsOf(kVersionDiffApply).empty());
  EXPECT_FALSE(Exists(External("patchs/2.sldb")));
  EXPECT_TRUE(log.Contains("Load Patch DB MD5 error"));
  EXPECT_EQ("<a0/>", ReadContent("ui/a.xml"));
}

// Catches a cut download that is restarted from zero (or appended twice), and
// progress that ignores the bytes already on disk.
TEST_F(VersionManagerTest, CutDownloadResumesFromBytesPresent) {
  MakePackage(1);
  Install();
  const std::string p2 = MakePatch("p2", {{"media/big.bin", Noise(400000, 5)}}, 2);
  Release("--pack 2 " + Q(p2));
  CheckVersion();
  // The fault server answers any path with the file of its base name, cut in half.
  std::filesystem::copy_file(p2, s_dir->File("www/main.sldb"), std::filesystem::copy_options::overwrite_existing);
  ResService* service = ResService::sharedResService();
  service->SetRemoteUrlPath(s_faults->Url("/cut/").c_str());
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffDownload));
  EXPECT_EQ(1, Reported(kVersionDiffDownload, false));
  const auto partial = std::filesystem::file_size(External("patchs/2.sldb"));
  const auto whole = std::filesystem::file_size(p2);
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, whole);

  m_caller.calls.clear();
  service->SetRemoteUrlPath(s_faults->Url("/logged/").c_str());
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ(Noise(400000, 5), ReadContent("media/big.bin"));
  EXPECT_EQ("bytes=" + std::to_string(partial) + "-\n", ReadText(s_dir->File("www/range.log")));
  // Progress frames that came before the end count the bytes on disk.
  for (const Report& r : ReportsOf(kVersionDiffDownload)) {
    if (r.finished) continue;
    EXPECT_GE(r.fraction, double(partial) / double(whole));
    EXPECT_LE(r.fraction, 1.0 + 1e-9);
  }
}

// Catches a level pack merged without its version check (an older record
// overwriting a newer one) and an incremental pack merged with one.
TEST_F(VersionManagerTest, MergeWithAndWithoutVersionCheck) {
  MakePackage(1);
  Install();
  const std::string older = MakePatch("older", {{"ui/a.xml", "<older/>"}}, 0);
  Release("--level 5 " + Q(older) + " --pack 2 " + Q(older));
  CheckVersion();
  std::vector<std::pair<int, int>> levels;
  EXPECT_EQ(0, m_manager->GetLevelDiffPack(levels));
  ASSERT_EQ(1u, levels.size());
  EXPECT_EQ(5, levels[0].first);

  EXPECT_FALSE(m_manager->LoadLevelPack(6));
  ASSERT_TRUE(m_manager->LoadLevelPack(5));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ("<a0/>", ReadContent("ui/a.xml"));
  levels.clear();
  EXPECT_EQ(5, m_manager->GetLevelDiffPack(levels));
  EXPECT_TRUE(levels.empty());

  m_caller.calls.clear();
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ("<older/>", ReadContent("ui/a.xml"));
}

// Catches an extension database that is not offered, kept under its download
// name, or not opened for reads.
TEST_F(VersionManagerTest, ExtensionDatabaseDownloadedVerifiedRenamedOpened) {
  const std::string dbs = BuildContent("base", kBaseContent, 1);
  Release("--extend " + Q(dbs + "/media.sldb"));
  const std::string served = Served("patchs/extend/media.sldb");
  const std::string entry = "<ExtendPackList><ExtendPack file=\"media.sldb\" sub_dir=\"extend\" md5=\"" +
                            PathTool::GetFileMd5(served.c_str()) + "\" size=\"" +
                            std::to_string(std::filesystem::file_size(served)) + "\"/></ExtendPackList>";
  MakePackage(1, entry);
  std::filesystem::remove(Package("media.sldb"));
  Install();
  EXPECT_EQ("", ReadContent("media/s.txt"));
  std::vector<std::pair<std::string, int>> extends;
  m_manager->GetExtendPack(extends);
  ASSERT_EQ(1u, extends.size());
  EXPECT_EQ("media.sldb", extends[0].first);

  CheckVersion();
  EXPECT_EQ(1, LastVersionCall()[0].number);
  ASSERT_EQ(1u, m_manager->GetSteps().size());
  EXPECT_EQ(kDiffPackExtend, m_manager->GetSteps()[0].kind);
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_TRUE(Exists(External("media.sldb")));
  EXPECT_FALSE(Exists(External("media.sldb.downd")));
  EXPECT_EQ("sound", ReadContent("media/s.txt"));
  extends.clear();
  m_manager->GetExtendPack(extends);
  EXPECT_TRUE(extends.empty());
}

// Catches an expansion database whose partial copy is not offered again as
// the first step, not resumed, or not opened for reads.
TEST_F(VersionManagerTest, PartialExpansionDatabaseDownloadedFirst) {
  BuildContent("base", kBaseContent, 1);
  const std::string obbDbs = BuildContent("obb", {{"zz/only.txt", "from the expansion"}}, 1);
  WriteText(Work("game.obb"), ReadText(obbDbs + "/z.sldb"));
  Release("--obb " + Q(Work("game.obb")) + " --pack 2 " + Q(MakePatch("p2", {{"ui/a.xml", "<a2/>"}}, 2)));
  const std::string served = Served("patchs/obb/game.obb");
  const std::string whole = ReadText(served);
  MakePackage(1, "<OBBPack file=\"game.obb\" sub_dir=\"obb\" md5=\"" + PathTool::GetFileMd5(served.c_str()) +
                     "\" size=\"" + std::to_string(whole.size()) + "\"/>");
  WriteText(m_root + "/obb/game.obb", whole.substr(0, whole.size() / 3));
  Install();
  EXPECT_EQ("", ReadContent("zz/only.txt"));
  CheckVersion();
  ASSERT_EQ(2u, m_manager->GetSteps().size());
  EXPECT_EQ(kDiffPackObb, m_manager->GetSteps()[0].kind);
  EXPECT_EQ(kDiffPackIncremental, m_manager->GetSteps()[1].kind);
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApply));
  EXPECT_EQ(1, Reported(kVersionDiffApply, true));
  EXPECT_EQ(whole, ReadText(m_root + "/obb/game.obb"));
  EXPECT_EQ("from the expansion", ReadContent("zz/only.txt"));

  // The next launch opens it, and no longer offers it.
  Relaunch();
  m_manager->InitLocalFiles();
  EXPECT_EQ("from the expansion", ReadContent("zz/only.txt"));
  CheckVersion();
  EXPECT_EQ(1u, m_manager->GetSteps().size());
}

// Catches a newer package not asked for, not handed to the installer, handed
// over although it does not match its MD5, left behind after installing, or
// an installed package that keeps the old package's content.
TEST_F(VersionManagerTest, NewPackageHandedToTheInstaller) {
  MakePackage(1);
  Install();
  WriteText(Work("game.apk"), Noise(50000, 9));
  Release("--app 9 " + Q(Work("game.apk")));
  CheckVersion();
  EXPECT_EQ(2, LastVersionCall()[0].number);
  EXPECT_EQ(9, LastVersionCall()[5].number);
  EXPECT_EQ(50000, LastVersionCall()[6].number);

  // Tampered on the way: not installed, and not kept.
  const std::string served = Served("patchs/app/9/quillharbor.apk");
  WriteText(served, Noise(50000, 10));
  EXPECT_TRUE(m_manager->LoadNewAppPatch(nullptr));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApp));
  EXPECT_EQ(1, Reported(kVersionDiffApp, false));
  EXPECT_TRUE(m_host.installed.empty());
  EXPECT_FALSE(Exists(External("patchs/9.apk")));

  WriteText(served, Noise(50000, 9));
  m_caller.calls.clear();
  EXPECT_TRUE(m_manager->LoadNewAppPatch(""));
  ASSERT_TRUE(WaitForOutcome(kVersionDiffApp));
  EXPECT_EQ(1, Reported(kVersionDiffApp, true));
  ASSERT_EQ(1u, m_host.installed.size());
  EXPECT_EQ(External("patchs/9.apk"), m_host.installed[0]);
  EXPECT_EQ(Noise(50000, 9), ReadText(External("patchs/9.apk")));

  // The installed package starts: its download is removed, and its content
  // replaces what the old one left although its pack version is no newer.
  m_host.versionCode = 9;
  Relaunch();
  m_manager->InitLocalFiles();
  EXPECT_FALSE(Exists(External("patchs/9.apk")));
  EXPECT_FALSE(Exists(External("ui.sldb")));
  PackVersionFile local;
  ASSERT_TRUE(local.Load(External("pack_version.xml").c_str()));
  EXPECT_EQ(9, local.GetAppVersionCode());
}

// Catches remote names turned into paths outside external storage.
TEST_F(VersionManagerTest, RemoteNamesThatClimbOutAreRefused) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"12", true},        {"v2/extra", true}, {"", false},       {"/etc", false},
               {"../up", false},    {"a/../../b", false}, {"a\\b", false}, {"..", false}};
  for (const Case& c : cases) EXPECT_EQ(c.safe, VersionManager::IsSafeRemoteName(c.name)) << c.name;

  MakePackage(1);
  Install();
  WriteText(Served("pack_version.xml"),
            "<PackFile max_version=\"2\"><PackInfoList><PackInfo version=\"2\" sub_dir=\"../../escape\" "
            "md5=\"0\" size=\"10\"/></PackInfoList></PackFile>");
  CheckVersion();
  ASSERT_EQ(1u, m_manager->GetSteps().size());
  ASSERT_TRUE(m_manager->LoadNextDiffPatch(1));
  EXPECT_EQ(1, Reported(kVersionDiffDownload, false));
  EXPECT_FALSE(m_manager->HasProgressListener());
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(Exists(m_root + "/escape.sldb"));
  EXPECT_FALSE(Exists(m_root + "/ext/escape.sldb"));
}

}  // namespace

namespace {

double g_fakeNow = 0;
double FakeNow() { return g_fakeNow; }

// Catches a speed taken before a full second of samples, a speed window that
// does not restart, fractions that ignore the bytes already on disk, and
// reports for records without a total.
TEST(PatchDBLoadProgressListnerTest, FractionAndSpeedFromTheFrameClock) {
  RecordingCaller caller;
  VersionManager* manager = VersionManager::sharedManager();
  manager->SetScriptCaller(&caller);
  manager->SetUpdateCallBack(21);
  manager->SetClock(&FakeNow);
  g_fakeNow = 100.0;
  PatchDBLoadProgressListner listener(manager, "patchs/5/main.sldb", 1000, kVersionDiffDownload);
  EXPECT_TRUE(listener.IsNeedNotify("patchs/5/main.sldb"));
  EXPECT_FALSE(listener.IsNeedNotify("patchs/5/main.sldbx"));

  struct Step {
    double now;
    long long delta, total;
    double fraction, speed;
  } steps[] = {
      {100.5, 1000, 3000, 2000.0 / 4000, 0},                  // resumed: 1000 bytes were there
      {100.9, 0, 0, -1, -1},                                 // no total: no report
      {101.2, 1048, 3000, 3048.0 / 4000, 2048 / 1024.0 / 1.2},  // first sample after a second
      {101.7, 952, 3000, 1.0, 2048 / 1024.0 / 1.2},          // window restarted: speed kept
  };
  for (const Step& s : steps) {
    caller.calls.clear();
    g_fakeNow = s.now;
    listener.OnSomethingUpdated("patchs/5/main.sldb", s.delta, s.total);
    if (s.fraction < 0) {
      EXPECT_TRUE(caller.calls.empty()) << s.now;
      continue;
    }
    ASSERT_EQ(1u, caller.calls.size()) << s.now;
    const std::vector<Value>& a = caller.calls[0].args;
    ASSERT_EQ(5u, a.size());
    EXPECT_EQ(kVersionDiffDownload, a[0].number);
    EXPECT_EQ(1, a[1].number);
    EXPECT_EQ(0, a[2].number);
    EXPECT_NEAR(s.fraction, a[3].number, 1e-9) << s.now;
    EXPECT_NEAR(s.speed, a[4].number, 1e-4) << s.now;
  }
  VersionManager::releaseInstance();
}

}  // namespace
