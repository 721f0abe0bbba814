/*
 * Checks the XML list of update packs: reading it, choosing the steps that lead from an installed
 * version to the newest, saving it, and recording steps once applied. Most tests hand XML text to
 * LoadFromData through Parse and compare the getters with it. Fixture tests start from a sample
 * document on disk, while the path and text tests compose small documents of their own. Saving is
 * checked by loading the result into a second object, and recording starts from an empty object
 * that grows through AddDiffPack.
 */
#include "content/PackVersionFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/FileService.h"

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// the failure shows in the caller's next check.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Parse(PackVersionFile& file, const std::string& xml) { return file.LoadFromData(xml.data(), xml.size()); }

std::string TempPath(const char* name) {
  return (std::string(::testing::TempDir()) + "/" + name);
}

class PackVersionFileTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so a test may overwrite m_remote without affecting
  // the others. A fatal failure here keeps the test body from running on an unloaded file.
  void SetUp() override {
    const std::string xml = ReadText(GAMECORE_TEST_DATA "/content/pack_version_remote.xml");
    ASSERT_TRUE(Parse(m_remote, xml));
  }
  PackVersionFile m_remote;
};

// Catches attributes read into the wrong fields, and a root that must be
// called "PackFile" to load.
TEST_F(PackVersionFileTest, ReadsEveryRecord) {
  EXPECT_EQ(m_remote.GetMaxVersion(), 10);
  EXPECT_EQ(m_remote.GetLastEndCombinedVersion(), 7);
  EXPECT_EQ(m_remote.GetPackLevel(), 20);
  EXPECT_EQ(m_remote.GetAppVersionCode(), 31);
  EXPECT_EQ(m_remote.GetAppSize(), 5242880);
  EXPECT_EQ(m_remote.GetAppVersion(), "1.3.1");
  EXPECT_EQ(m_remote.GetAppMd5(), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(m_remote.GetInstallTime(), "1766400000");
  EXPECT_EQ(m_remote.GetUpdateUrl(), "http://updates.test/game/");

  ASSERT_EQ(m_remote.GetPacks().size(), 10u);
  const PackInfo& fourth = m_remote.GetPacks()[3];
  EXPECT_EQ(fourth.version, 4);
  EXPECT_STREQ(fourth.subDir, "4");
  EXPECT_STREQ(fourth.md5, "m4");
  EXPECT_EQ(fourth.size, 400);

  CombinedPackInfo combined;
  // The start version must match exactly: 3 finds the pack 3-7, while 4 finds nothing although it
  // lies inside that range.
  ASSERT_TRUE(m_remote.GetCombinedPackWithStartVer(3, combined));
  EXPECT_EQ(combined.version, 0);
  EXPECT_EQ(combined.endVersion, 7);
  EXPECT_STREQ(combined.subDir, "c3_7");
  EXPECT_EQ(combined.size, 2500);
  EXPECT_FALSE(m_remote.GetCombinedPackWithStartVer(4, combined));

  LevelPackInfo level;
  ASSERT_TRUE(m_remote.GetLevelPack(20, level));
  EXPECT_STREQ(level.md5, "ml20");
  EXPECT_FALSE(m_remote.GetLevelPack(30, level));
  std::vector<LevelPackInfo> above;
  // Asking for what lies above level 10 yields 20 and then 40. GetLevelPack differs in needing the
  // exact level, so 30 fails even though 40 exists.
  EXPECT_TRUE(m_remote.GetDiffLevelPacks(10, above));
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(above[0].level, 20);
  EXPECT_EQ(above[1].level, 40);

  ASSERT_EQ(m_remote.GetExtendPacks().size(), 1u);
  EXPECT_STREQ(m_remote.GetExtendPacks()[0].file, "c.sldb");
  EXPECT_EQ(m_remote.GetExtendPacks()[0].size, 4096);
  EXPECT_STREQ(m_remote.GetObbPack().file, "main.31.com.game.obb");
  EXPECT_EQ(m_remote.GetObbPack().size, 123456789);

  PackInfo pack;
  EXPECT_TRUE(m_remote.GetPack(10, pack));
  EXPECT_EQ(pack.size, 1000);
  EXPECT_FALSE(m_remote.GetPack(11, pack));
  EXPECT_TRUE(m_remote.GetLatestPack(pack));
  EXPECT_EQ(pack.version, 10);
}

// Turns the steps into one string so that kind, order and count are compared at once: a combined
// pack 3-7 followed by pack 8 reads "c3-7,8". The kind decides which member is read; whatever is
// not combined prints its pack version.
std::string Path(const std::vector<DiffPackInfo>& steps) {
  std::string out;
  for (const DiffPackInfo& d : steps) {
    if (!out.empty()) out += ",";
    out += d.kind == kDiffPackCombined
               ? "c" + std::to_string(d.combined.startVersion) + "-" + std::to_string(d.combined.endVersion)
               : std::to_string(d.pack.version);
  }
  return out;
}

// The pointers own nothing, so the strings behind them must outlive the table. from is the
// installed version, and path is the expected route in the notation of Path().
struct PathCase {
  const char* name;
  const char* packs;     // PackInfo elements
  const char* combined;  // CombinedPackInfo elements
  int from;
  bool result;
  const char* path;
};

// Catches combined packs not preferred, versions past a combined pack's end
// revisited, gaps not skipped, and a malformed combined pack (end before
// start) or a huge version stalling the walk.
TEST(PackVersionPathTest, UpdatePaths) {
  // Has to be complete before the table takes c_str() from it, since a later append could move the
  // buffer.
  std::string oneToTen;
  for (int v = 1; v <= 10; ++v) oneToTen += "<PackInfo version=\"" + std::to_string(v) + "\"/>";
  // From 2 the walk needs 3, takes c3-7 and goes on at 8; from 4 it needs 5, where no combined
  // pack starts, so single packs follow. With the pack 8-2 it continues at 9 instead of falling
  // back to 3. 2147483647 is the largest 32-bit int: adding one to it overflows, and counting up
  // to it from 1 would take billions of steps. Combined packs without any PackInfo give no route.
  const std::vector<PathCase> cases = {
      {"combined 3-7 from 2", oneToTen.c_str(), R"(<CombinedPackInfo start_version="3" end_version="7"/>)", 2,
       true, "c3-7,8,9,10"},
      {"from inside a combined pack", oneToTen.c_str(), R"(<CombinedPackInfo start_version="3" end_version="7"/>)",
       4, true, "5,6,7,8,9,10"},
      {"combined pack to the end", oneToTen.c_str(), R"(<CombinedPackInfo start_version="1" end_version="10"/>)",
       0, true, "c1-10"},
      {"from the latest", oneToTen.c_str(), "", 10, false, ""},
      {"from above the latest", oneToTen.c_str(), "", 12, false, ""},
      {"gap", R"(<PackInfo version="1"/><PackInfo version="2"/><PackInfo version="4"/>)", "", 0, true, "1,2,4"},
      {"no packs", "", R"(<CombinedPackInfo start_version="1" end_version="3"/>)", 0, false, ""},
      {"end before start", oneToTen.c_str(), R"(<CombinedPackInfo start_version="8" end_version="2"/>)", 6, true,
       "7,c8-2,9,10"},
      {"huge version", R"(<PackInfo version="1"/><PackInfo version="2147483647"/>)", "", 0, true, "1,2147483647"},
      {"huge version, from one below", R"(<PackInfo version="2147483646"/><PackInfo version="2147483647"/>)", "",
       2147483646, true, "2147483647"},
  };
  for (const PathCase& c : cases) {
    PackVersionFile file;
    const std::string xml = std::string("<PackFile><PackInfoList>") + c.packs +
                            "</PackInfoList><CombinedPackInfoList>" + c.combined +
                            "</CombinedPackInfoList></PackFile>";
    ASSERT_TRUE(Parse(file, xml)) << c.name;
    // Three leftover entries go in, so a GetDiffPacks that appended, or returned false without
    // emptying the vector, would give a wrong path string.
    std::vector<DiffPackInfo> steps(3);
    EXPECT_EQ(file.GetDiffPacks(c.from, steps), c.result) << c.name;
    EXPECT_EQ(Path(steps), c.path) << c.name;
  }
}

// Catches a saved file that loses what must survive (or keeps what the
// format drops): sizes of packs, level packs, app_size, app_md5, update_url.
TEST_F(PackVersionFileTest, SaveAndLoadAgain) {
  const std::string path = TempPath("pack_version_saved.xml");
  ASSERT_TRUE(m_remote.Save(path.c_str()));
  const std::string saved = ReadText(path);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(saved.rfind("<?xml", 0), 0u);
  EXPECT_NE(saved.find("<PackFile "), std::string::npos);

  PackVersionFile again;
  ASSERT_TRUE(Parse(again, saved));
  EXPECT_EQ(again.GetMaxVersion(), 10);
  EXPECT_EQ(again.GetLastEndCombinedVersion(), 7);
  EXPECT_EQ(again.GetPackLevel(), 20);
  EXPECT_EQ(again.GetAppVersionCode(), 31);
  EXPECT_EQ(again.GetAppVersion(), "1.3.1");
  EXPECT_EQ(again.GetInstallTime(), "1766400000");
  // The loaded document had real values for these three; a saved file leaves them out, and they
  // read back as defaults.
  EXPECT_EQ(again.GetAppSize(), 0);
  EXPECT_EQ(again.GetAppMd5(), "");
  EXPECT_EQ(again.GetUpdateUrl(), "");
  EXPECT_TRUE(again.GetLevelPacks().empty());

  ASSERT_EQ(again.GetPacks().size(), 10u);
  EXPECT_EQ(again.GetPacks()[9].version, 10);
  EXPECT_STREQ(again.GetPacks()[9].subDir, "10");
  EXPECT_STREQ(again.GetPacks()[9].md5, "m10");
  // A single pack loses its size on saving (it was 1000), while the combined pack below keeps its
  // 2500.
  EXPECT_EQ(again.GetPacks()[9].size, 0);
  ASSERT_EQ(again.GetCombinedPacks().size(), 1u);
  EXPECT_EQ(again.GetCombinedPacks()[0].startVersion, 3);
  EXPECT_EQ(again.GetCombinedPacks()[0].endVersion, 7);
  EXPECT_EQ(again.GetCombinedPacks()[0].size, 2500);
  ASSERT_EQ(again.GetExtendPacks().size(), 1u);
  EXPECT_STREQ(again.GetExtendPacks()[0].md5, "mext");
  EXPECT_STREQ(again.GetObbPack().file, "main.31.com.game.obb");
  EXPECT_EQ(again.GetObbPack().size, 123456789);

  // No expansion database: no OBBPack element, and lists written while empty.
  PackVersionFile empty;
  // Written over the earlier file, so an OBBPack left from the previous content would be found as
  // well.
  ASSERT_TRUE(empty.Save(path.c_str()));
  const std::string bare = ReadText(path);
  EXPECT_EQ(bare.find("OBBPack"), std::string::npos);
  EXPECT_NE(bare.find("<PackInfoList/>"), std::string::npos);
  EXPECT_NE(bare.find("<ExtendPackList/>"), std::string::npos);
  // Save does not create missing parent folders; it reports failure.
  EXPECT_FALSE(empty.Save(TempPath("no/such/folder/pack_version.xml").c_str()));
}

// Catches a text field left unterminated or overflowing when its value is as
// long as the field or longer, and a value that should fit being cut.
TEST(PackVersionTextTest, LongValuesAreCut) {
  // The lengths sit around the limits of 64 characters for most text fields and 256 for the
  // expansion file name: one below, exactly at, and well above.
  const std::string fits(63, 'a'), exact(64, 'b'), longer(100, 'c');
  const std::string obbFits(255, 'd'), obbLong(300, 'e');
  const std::string xml = "<PackFile><PackInfoList><PackInfo version=\"1\" sub_dir=\"" + fits + "\" md5=\"" +
                          exact + "\"/><PackInfo version=\"2\" sub_dir=\"" + longer +
                          "\"/></PackInfoList><ExtendPackList><ExtendPack file=\"" + longer +
                          "\"/></ExtendPackList><OBBPack file=\"" + obbFits + "\" sub_dir=\"" + obbLong +
                          "\"/></PackFile>";
  PackVersionFile file;
  ASSERT_TRUE(Parse(file, xml));
  EXPECT_EQ(file.GetPacks()[0].subDir, fits);
  // All 64 characters must survive, so the field needs a 65th byte for the terminator that this
  // comparison relies on.
  EXPECT_EQ(file.GetPacks()[0].md5, exact);
  EXPECT_EQ(file.GetPacks()[1].subDir, longer.substr(0, 64));
  EXPECT_EQ(file.GetExtendPacks()[0].file, longer.substr(0, 64));
  EXPECT_EQ(file.GetObbPack().file, obbFits);
  EXPECT_EQ(file.GetObbPack().subDir, obbLong.substr(0, 64));

  PackVersionFile longObb;
  ASSERT_TRUE(Parse(longObb, "<PackFile><PackInfoList/><OBBPack file=\"" + obbLong + "\"/></PackFile>"));
  EXPECT_EQ(longObb.GetObbPack().file, obbLong.substr(0, 256));
}

// Catches a missing PackInfoList accepted, root values dropped with it, and
// garbage leaving the previous content behind.
TEST_F(PackVersionFileTest, BrokenDocuments) {
  PackVersionFile noList;
  // Loading fails without a PackInfoList, yet the root attributes stay readable; the extend pack
  // that is present is not taken over.
  EXPECT_FALSE(Parse(noList, R"(<PackFile max_version="4" app_version="2.0"><ExtendPackList>)"
                             R"(<ExtendPack file="a.sldb"/></ExtendPackList></PackFile>)"));
  EXPECT_EQ(noList.GetMaxVersion(), 4);
  EXPECT_EQ(noList.GetAppVersion(), "2.0");
  EXPECT_TRUE(noList.GetExtendPacks().empty());

  // The object already holds the sample document, so the failed parse must also reset it. The
  // defaults are not all zero: the last combined end returns to 1 and the application version to
  // "0".
  EXPECT_FALSE(Parse(m_remote, "<PackFile><PackInfoList>"));
  EXPECT_TRUE(m_remote.GetPacks().empty());
  EXPECT_TRUE(m_remote.GetCombinedPacks().empty());
  EXPECT_EQ(m_remote.GetMaxVersion(), 0);
  EXPECT_EQ(m_remote.GetLastEndCombinedVersion(), 1);
  EXPECT_EQ(m_remote.GetAppVersion(), "0");
  EXPECT_FALSE(m_remote.LoadFromData(nullptr, 0));
}

// Catches applied steps recorded in the wrong list or without raising the
// versions and level they stand for.
TEST(PackVersionRecordTest, AppliedSteps) {
  PackVersionFile local;
  DiffPackInfo step;
  // Clearing with memset is valid only while DiffPackInfo stays plain data; a std::string member
  // would break it. It also leaves the text fields as empty strings.
  std::memset(&step, 0, sizeof step);
  step.kind = kDiffPackCombined;
  step.combined.startVersion = 1;
  step.combined.endVersion = 5;
  local.AddDiffPack(step);
  EXPECT_EQ(local.GetMaxVersion(), 5);
  EXPECT_EQ(local.GetLastEndCombinedVersion(), 5);

  std::memset(&step, 0, sizeof step);
  step.kind = kDiffPackIncremental;
  step.pack.version = 3;  // older than what is applied: max_version stays
  local.AddDiffPack(step);
  EXPECT_EQ(local.GetMaxVersion(), 5);
  step.pack.version = 6;
  local.AddDiffPack(step);
  EXPECT_EQ(local.GetMaxVersion(), 6);
  // Versions 3 and 6 are both listed, although only 6 raised the maximum.
  EXPECT_EQ(local.GetPacks().size(), 2u);

  std::memset(&step, 0, sizeof step);
  step.kind = kDiffPackLevel;
  step.levelPack.level = 30;
  local.AddDiffPack(step);
  // A lower level after a higher one is still recorded, but the pack level remains the highest
  // seen, 30.
  step.levelPack.level = 10;
  local.AddDiffPack(step);
  EXPECT_EQ(local.GetPackLevel(), 30);
  EXPECT_EQ(local.GetLevelPacks().size(), 2u);

  // Steps of these two kinds are not recorded by AddDiffPack: the extend list and the expansion
  // file stay empty.
  for (int kind : {kDiffPackExtend, kDiffPackObb}) {
    std::memset(&step, 0, sizeof step);
    step.kind = kind;
    local.AddDiffPack(step);
  }
  EXPECT_TRUE(local.GetExtendPacks().empty());
  EXPECT_EQ(local.GetObbPack().file[0], '\0');

  // The new pack takes the maximum plus one, 6 + 1 = 7, and its folder is that number as text.
  // Removing it again must lower the maximum to 6 as well as drop the entry.
  const PackInfo added = local.AddNewPack();
  EXPECT_EQ(added.version, 7);
  EXPECT_STREQ(added.subDir, "7");
  EXPECT_EQ(local.GetMaxVersion(), 7);
  EXPECT_EQ(local.GetPacks().back().version, 7);
  local.RemoveLastAddPack();
  EXPECT_EQ(local.GetMaxVersion(), 6);
  EXPECT_EQ(local.GetPacks().back().version, 6);
}

}  // namespace

namespace {

// Catches Load reading the wrong place: an absolute path is a file, a relative
// one lives in the application package (a zip written by Python's zipfile).
TEST(PackVersionLoadTest, FromFileSystemAndPackage) {
  PackVersionFile file;
  ASSERT_TRUE(file.Load(GAMECORE_TEST_DATA "/content/pack_version_remote.xml"));
  EXPECT_EQ(file.GetPacks().size(), 10u);
  // The same object is used again, so a failed Load must also drop the ten packs read before.
  EXPECT_FALSE(file.Load(GAMECORE_TEST_DATA "/content/no_such_version_file.xml"));
  EXPECT_TRUE(file.GetPacks().empty());

  const std::string zip = TempPath("pack_version_package.zip");
  // The entry name inside the zip equals the relative path given to Load below. Both paths are
  // passed as arguments in single quotes, so they must not contain one themselves.
  const std::string make = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                           "z.write(sys.argv[2],'assets/pack_version.xml'); z.close()\" '" +
                           zip + "' '" GAMECORE_TEST_DATA "/content/pack_version_remote.xml'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "python3 is needed to build the package";
  // The service is shared by the whole process, so a package path set earlier is put back at the
  // end for the tests that follow.
  engine::FileService* files = engine::FileService::sharedFileService();
  const std::string previous = files->getPackagePath();
  ASSERT_TRUE(files->setPackagePath(zip));
  EXPECT_TRUE(file.Load("assets/pack_version.xml"));
  EXPECT_EQ(file.GetCombinedPacks().size(), 1u);
  if (!previous.empty()) files->setPackagePath(previous);
}

}  // namespace
