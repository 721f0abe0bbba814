#include "content/ContentDatabaseSet.h"

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "content/PathTool.h"
#include "engine/FileService.h"
#include "TestSupport.h"

namespace {

using namespace content_test;

bool Store(sqlite3* db, const std::string& path, const std::string& bytes) {
  DbFileInfo info;
  info.SetHashInfo(PathTool::GetPathHashInfo(path.c_str()));
  info.file_name = path;
  info.version = 1;
  return Sqlite3Tool::ReplaceFileInfoToDb(db, info, bytes.data(), static_cast<unsigned>(bytes.size()), true, true);
}

void MakeDb(const std::string& file, std::initializer_list<std::pair<std::string, std::string>> records) {
  sqlite3* db = Sqlite3Tool::CreateDb(file.c_str());
  ASSERT_NE(db, nullptr);
  for (const auto& r : records) ASSERT_TRUE(Store(db, r.first, r.second));
  Sqlite3Tool::CloseDb(db);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(PathTool::CopyFileToTarget(bytes.data(), static_cast<uint32_t>(bytes.size()), path.c_str()));
}

class ContentDatabaseSetTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    PathTool::CreateDirectoryInDisk(Path("pkg/assets").c_str());
    PathTool::CreateDirectoryInDisk(Path("ext").c_str());
    files = engine::FileService::sharedFileService();
    ASSERT_TRUE(files->setPackagePath(Path("pkg")));
    files->setExternalStoragePath(Path("ext"));
    files->setResourceDirectory("assets/");
  }
  void TearDown() override {
    files->setPackagePath("");
    ScratchDir::TearDown();
  }

  std::string Get(ContentDatabaseSet& set, const char* path, const char* mode = "rb", bool scratch = true) {
    unsigned long size = 7;
    unsigned char* data = set.getFileDataFromDB(path, &size, mode, scratch);
    if (!data) {
      EXPECT_EQ(size, 0u) << path;
      return "<none>";
    }
    std::string bytes(reinterpret_cast<char*>(data), size);
    if (mode[1] == 0) {
      EXPECT_EQ(data[size], 0) << path;
    }
    delete[] data;
    return bytes;
  }

  engine::FileService* files = nullptr;
};

// The lookup order (letter database, expansion, package), the letter after
// an "assets/" prefix, letters outside 'a'..'x', bare names, '/'-rooted
// paths and short 'a' paths that must not be read past their end.
TEST_F(ContentDatabaseSetTest, LookupOrder) {
  MakeDb(Path("ext/script.sldb"), {{"scripts/main.lua", "letter"}, {"assets/scripts/main.lua", "prefixed"}});
  MakeDb(Path("expansion/main.obb.sldb"),
         {{"scripts/main.lua", "expansion"}, {"scripts/exp_only.lua", "exp-only"}, {"yard/y.txt", "exp-y"}});
  WriteFile(Path("pkg/assets/scripts/main.lua"), "package");
  WriteFile(Path("pkg/assets/scripts/exp_only.lua"), "package");
  WriteFile(Path("pkg/assets/scripts/pkg_only.lua"), "pkg-only");
  WriteFile(Path("pkg/assets/bare.txt"), "bare");
  WriteFile(Path("pkg/assets/a/b"), "short-a");
  WriteFile(Path("pkg/assets/9lives/cat.txt"), "digit");
  WriteFile(Path("disk/abs.txt"), "absolute");

  ContentDatabaseSet set;
  EXPECT_FALSE(set.IsPatchDBOpen());
  EXPECT_EQ(Get(set, "scripts/main.lua"), "package") << "no database open yet: package";
  ASSERT_TRUE(set.OpenPatchDB(ContentDatabaseSet::kContentDbNames, false));
  EXPECT_EQ(set.GetOpenedLetters(), "s");
  ASSERT_TRUE(set.OpenExpansionDB(Path("expansion/main.obb.sldb").c_str()));

  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"scripts/main.lua", "letter"},
      {"SCRIPTS/MAIN.LUA", "expansion"},  // 'S' selects no slot; the hash still matches
      {"assets/scripts/main.lua", "prefixed"},
      {"scripts/exp_only.lua", "exp-only"},
      {"scripts/pkg_only.lua", "pkg-only"},
      {"yard/y.txt", "exp-y"},
      {"9lives/cat.txt", "digit"},
      {"bare.txt", "<none>"},
      {"scripts/", "<none>"},
      {"a/b", "short-a"},
      {"scripts/missing.lua", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(set, c.path), c.expected) << c.path;
  EXPECT_EQ(Get(set, Path("disk/abs.txt").c_str()), "absolute");
  EXPECT_EQ(Get(set, "scripts/main.lua", "r"), "letter");
  EXPECT_EQ(Get(set, "scripts/pkg_only.lua", "r", false), "pkg-only");
}

// Open operations: nothing created without create, letters listed once in
// opening order, extension databases in their letter's slot and only from
// external storage.
TEST_F(ContentDatabaseSetTest, OpeningAndCreating) {
  ContentDatabaseSet set;
  EXPECT_FALSE(set.OpenPatchDB(ContentDatabaseSet::kContentDbNames, false));
  EXPECT_FALSE(PathTool::IsFileExsit(Path("ext/script.sldb").c_str()));
  const char* const some[] = {"ui.sldb", "effect.sldb", nullptr};
  EXPECT_TRUE(set.OpenPatchDB(some, true));
  EXPECT_EQ(set.GetOpenedLetters(), "ue");
  const ContentDatabaseSet::SlotTable slots = set.GetOrCreatePatchDB(ContentDatabaseSet::kContentDbNames);
  EXPECT_EQ(set.GetOpenedLetters(), "ueswim");
  for (char letter : std::string("seuwim")) {
    EXPECT_NE(slots[letter - 'a'], nullptr) << letter;
    EXPECT_EQ(slots[letter - 'a'], set.GetLetterDb(letter));
  }
  EXPECT_TRUE(PathTool::IsFileExsit(Path("ext/media.sldb").c_str()));

  // The name comes from the update server: it must not reach a database
  // (or, through the format check, rename a file) outside external storage.
  PathTool::CreateDirectoryInDisk(Path("ext/xdir").c_str());
  MakeDb(Path("elsewhere.sldb"), {{"xtra/pack.txt", "outside"}});
  EXPECT_FALSE(set.OpenExtendDownDB("xdir/../../elsewhere.sldb"));
  EXPECT_EQ(set.GetLetterDb('x'), nullptr);

  EXPECT_FALSE(set.OpenExtendDownDB("xtra.sldb"));
  MakeDb(Path("ext/xtra.sldb"), {{"xtra/pack.txt", "extension"}});
  EXPECT_TRUE(set.OpenExtendDownDB("xtra.sldb"));
  EXPECT_EQ(set.GetOpenedLetters(), "ueswimx");
  EXPECT_TRUE(set.OpenExtendDownDB("xtra.sldb")) << "opening the same database again is no error";
  MakeDb(Path("ext/xylo.sldb"), {{"xylo/a.txt", "clash"}});
  EXPECT_FALSE(set.OpenExtendDownDB("xylo.sldb")) << "a second database must not replace a live slot";
  EXPECT_EQ(set.GetOpenedLetters(), "ueswimx");
  EXPECT_EQ(Get(set, "xtra/pack.txt"), "extension");
}

unsigned g_installSteps = 0;
void CountStep(unsigned n) { g_installSteps += n; }

// First-run installation: package databases copied out and opened, a copy
// already in external storage used, absent ones left empty; a damaged
// packaged database fails the installation.
TEST_F(ContentDatabaseSetTest, FirstRunInstallation) {
  MakeDb(Path("pkg/assets/script.sldb"), {{"scripts/boot.lua", "boot"}});
  MakeDb(Path("pkg/assets/ui.sldb"), {{"ui/a.png", "png"}});
  MakeDb(Path("ext/effect.sldb"), {{"effect/fire.xml", "fire"}});
  ContentDatabaseSet set;
  g_installSteps = 0;
  ASSERT_TRUE(set.CheckPatchDB(ContentDatabaseSet::kContentDbNames, &CountStep));
  EXPECT_EQ(g_installSteps, 6u);
  EXPECT_EQ(set.GetOpenedLetters(), "seu");
  EXPECT_TRUE(PathTool::IsFileExsit(Path("ext/script.sldb").c_str()));
  EXPECT_EQ(Get(set, "scripts/boot.lua"), "boot");
  EXPECT_EQ(Get(set, "ui/a.png"), "png");
  EXPECT_EQ(Get(set, "effect/fire.xml"), "fire");
  EXPECT_EQ(set.GetLetterDb('w'), nullptr);

  // A second run changes nothing that is already open.
  g_installSteps = 0;
  EXPECT_TRUE(set.CheckPatchDB(ContentDatabaseSet::kContentDbNames, &CountStep));
  EXPECT_EQ(g_installSteps, 3u);

  WriteFile(Path("pkg/assets/media.sldb"), "not a database at all");
  ContentDatabaseSet fresh;
  LogCapture log;
  EXPECT_FALSE(fresh.CheckPatchDB(ContentDatabaseSet::kContentDbNames, nullptr));
}

// The engine's database mode end to end, over a real zip package made by
// another tool: the packaged database is installed from the archive and the
// file service's content read goes through the set.
TEST_F(ContentDatabaseSetTest, ZipPackageAndDatabaseMode) {
  MakeDb(Path("stage/assets/script.sldb"), {{"scripts/boot.lua", "from-db"}});
  WriteFile(Path("stage/assets/ui/plain.txt"), "from-zip");
  int status = -1;
  RunCommand("cd " + Quote(Path("stage")) + " && python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1], \"w\", "
             "zipfile.ZIP_DEFLATED); [z.write(p) for p in sys.argv[2:]]; z.close()' " + Quote(Path("game.apk")) +
             " assets/script.sldb assets/ui/plain.txt",
             &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(files->setPackagePath(Path("game.apk")));

  ContentDatabaseSet set;
  ASSERT_TRUE(set.CheckPatchDB(ContentDatabaseSet::kContentDbNames, nullptr));
  EXPECT_EQ(set.GetOpenedLetters(), "s");
  files->setDatabaseSource(&set);
  files->useSqlite(true);
  for (const auto& c : {std::make_pair("scripts/boot.lua", "from-db"), std::make_pair("ui/plain.txt", "from-zip")}) {
    unsigned long size = 0;
    unsigned char* data = files->getFileData1(c.first, "r", &size, true);
    ASSERT_NE(data, nullptr) << c.first;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.second);
    delete[] data;
  }
  files->useSqlite(false);
  files->setDatabaseSource(nullptr);
}

// Reads from the GL thread and the worker at once (each with its own
// scratch path) must all return whole, right answers.
TEST_F(ContentDatabaseSetTest, ConcurrentReads) {
  MakeDb(Path("ext/script.sldb"), {{"scripts/a.lua", Compressible(30000)}, {"scripts/b.lua", Compressible(777)}});
  WriteFile(Path("pkg/assets/ui/p.txt"), "package-file");
  ContentDatabaseSet set;
  ASSERT_TRUE(set.OpenPatchDB(ContentDatabaseSet::kContentDbNames, false));
  std::atomic<int> wrong{0};
  auto reader = [&](bool scratch) {
    for (int i = 0; i < 200; ++i) {
      if (Get(set, "scripts/a.lua", "rb", scratch) != Compressible(30000)) ++wrong;
      if (Get(set, "ui/p.txt", "rb", scratch) != "package-file") ++wrong;
    }
  };
  std::thread main(reader, true), worker(reader, false);
  main.join();
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
