#include "engine/FileService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ServicesTestSupport.h"

using engine::FileService;
using testsupport::LogCapture;
using testsupport::ScratchFolder;

namespace {

const std::string kMainLua = "print('hello')\n";
// Zeros inside a binary file must survive the read untouched.
const std::string kBinary = std::string("\x89PNG\0\0\x01\x02", 8) + std::string(3000, 'x');

struct Buffer {
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  ~Buffer() { delete[] bytes; }
  std::string str() const { return bytes ? std::string(reinterpret_cast<char*>(bytes), size) : std::string(); }
};

// Python's zipfile writes the archive, so the reader is judged by another program.
bool MakeZip(const std::string& zipPath, const std::string& sourceFolder) {
  return testsupport::RunPython(
      "import os, sys, zipfile\n"
      "src, out = sys.argv[1], sys.argv[2]\n"
      "with zipfile.ZipFile(out, 'w') as z:\n"
      "    for root, dirs, files in os.walk(src):\n"
      "        for f in sorted(files):\n"
      "            p = os.path.join(root, f)\n"
      "            kind = zipfile.ZIP_STORED if f.endswith('.bin') else zipfile.ZIP_DEFLATED\n"
      "            z.write(p, os.path.relpath(p, src), compress_type=kind)\n",
      {sourceFolder, zipPath});
}

class FileServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_files = FileService::sharedFileService();
    m_files->useSqlite(false);
    m_files->setDatabaseSource(nullptr);
    m_files->setResourceDirectory("assets/");
    m_files->setPopupNotify(true);
    m_files->createDirectory(m_scratch / "pkg/assets/scripts");
    m_files->createDirectory(m_scratch / "pkg/assets/ui");
    testsupport::WriteFile(m_scratch / "pkg/assets/scripts/main.lua", kMainLua);
    testsupport::WriteFile(m_scratch / "pkg/assets/ui/bg.bin", kBinary);
    testsupport::WriteFile(m_scratch / "pkg/assets/ui/..dots.txt", "ok");
    testsupport::WriteFile(m_scratch / "pkg/secret.txt", "outside the resource folder");
    testsupport::WriteFile(m_scratch / "outside.txt", "outside the package");
  }
  void TearDown() override { m_files->setPackagePath(""); }

  Buffer read(const std::string& path, const char* mode) {
    Buffer b;
    b.bytes = m_files->getFileData(path.c_str(), mode, &b.size);
    return b;
  }

  FileService* m_files = nullptr;
  ScratchFolder m_scratch;
};

class PackageTest : public FileServiceFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FileServiceFixture::SetUp();
    std::string package = m_scratch / "pkg";
    if (GetParam()) {
      ASSERT_TRUE(MakeZip(m_scratch / "game.zip", package));
      package = m_scratch / "game.zip";
    }
    ASSERT_TRUE(m_files->setPackagePath(package));
  }
};

// Catches reads that lose bytes after a zero, mix up text and binary modes, or
// leave the extra terminator out (or count it in the size).
TEST_P(PackageTest, ReadsEntriesInTextAndBinaryMode) {
  Buffer text = read("assets/scripts/main.lua", "r");
  ASSERT_NE(text.bytes, nullptr);
  EXPECT_EQ(text.str(), kMainLua);
  EXPECT_EQ(text.bytes[text.size], 0);

  Buffer binary = read("assets/ui/bg.bin", "rb");
  EXPECT_EQ(binary.str(), kBinary);

  EXPECT_TRUE(m_files->isFileExist("assets/ui/bg.bin"));
  EXPECT_FALSE(m_files->isFileExist("assets/ui/none.bin"));
}

// Catches a missing entry reported as found, and the notice flag being ignored.
TEST_P(PackageTest, MissingEntryFailsWithNoticeOnlyWhenAsked) {
  LogCapture log;
  EXPECT_EQ(read("assets/nothing.lua", "rb").bytes, nullptr);
  EXPECT_TRUE(log.contains("Get data from file(assets/nothing.lua) failed!"));

  m_files->setPopupNotify(false);
  size_t before = log.lines().size();
  EXPECT_EQ(read("assets/nothing.lua", "rb").bytes, nullptr);
  EXPECT_EQ(log.lines().size(), before);
}

// Catches names that leave the resource folder or the package folder.
TEST_P(PackageTest, RefusesNamesThatClimbOut) {
  for (const char* name : {"assets/../secret.txt", "../outside.txt", "assets/scripts/../../secret.txt", ".."}) {
    SCOPED_TRACE(name);
    unsigned long size = 7;
    EXPECT_EQ(m_files->getFileData(name, "rb", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(m_files->isFileExist(name));
  }
  // Dots that are part of a name are fine.
  EXPECT_EQ(read("assets/ui/..dots.txt", "rb").str(), "ok");
  EXPECT_EQ(m_files->getFileData1("../outside.txt", "rb", nullptr, true), nullptr);
}

// Catches an archive whose current entry is shared between threads unguarded:
// the GL thread and the resource worker read at the same time.
TEST_P(PackageTest, ConcurrentReadsKeepTheirOwnContent) {
  bool allGood[2] = {true, true};
  auto worker = [&](int which) {
    for (int i = 0; i < 200; ++i) {
      unsigned long size = 0;
      const char* name = which ? "assets/ui/bg.bin" : "assets/scripts/main.lua";
      unsigned char* bytes = m_files->getFileData(name, "rb", &size);
      std::string got = bytes ? std::string(reinterpret_cast<char*>(bytes), size) : "";
      delete[] bytes;
      if (got != (which ? kBinary : kMainLua)) allGood[which] = false;
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_TRUE(allGood[0]);
  EXPECT_TRUE(allGood[1]);
}

INSTANTIATE_TEST_SUITE_P(ZipAndFolder, PackageTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Zip" : "Folder"; });

// Catches a damaged archive entry being handed out as good data (the CRC is
// only checked when the entry is closed).
TEST_F(FileServiceFixture, DamagedZipEntryFails) {
  ASSERT_TRUE(MakeZip(m_scratch / "game.zip", m_scratch / "pkg"));
  ASSERT_TRUE(testsupport::RunPython(
      "import sys\n"
      "p = sys.argv[1]\n"
      "b = bytearray(open(p, 'rb').read())\n"
      "i = b.find(b'xxxxxxxxxx')\n"
      "b[i + 100] ^= 0x55\n"
      "open(p, 'wb').write(b)\n",
      {m_scratch / "game.zip"}));
  ASSERT_TRUE(m_files->setPackagePath(m_scratch / "game.zip"));
  EXPECT_EQ(read("assets/ui/bg.bin", "rb").bytes, nullptr);
  EXPECT_EQ(read("assets/scripts/main.lua", "rb").str(), kMainLua);
}

// Catches a file that is not an archive being taken as the package.
TEST_F(FileServiceFixture, NonZipPackageIsRejected) {
  EXPECT_FALSE(m_files->setPackagePath(m_scratch / "outside.txt"));
  EXPECT_FALSE(m_files->setPackagePath(m_scratch / "missing.zip"));
  EXPECT_EQ(read("assets/scripts/main.lua", "rb").bytes, nullptr);
}

// Catches absolute paths being sent to the package, or lost text-mode terminators.
TEST_F(FileServiceFixture, AbsolutePathsReadTheFileSystem) {
  Buffer b = read(m_scratch / "outside.txt", "r");
  EXPECT_EQ(b.str(), "outside the package");
  EXPECT_EQ(b.bytes[b.size], 0);
  EXPECT_EQ(read(m_scratch.path(), "rb").bytes, nullptr);  // a folder is not a file
}

struct FullPathCase {
  const char* resourceDirectory;
  const char* name;
  const char* expected;
};

// Catches a doubled or missing separator and absolute names being prefixed.
TEST_F(FileServiceFixture, FullPathForFilename) {
  const FullPathCase cases[] = {
      {"assets/", "scripts/main.lua", "assets/scripts/main.lua"},
      {"assets/", "/sdcard/x.sldb", "/sdcard/x.sldb"},
      {"res", "ui/a.xml", "res/ui/a.xml"},
      {"assets/", "", "assets/"},
  };
  for (const FullPathCase& c : cases) {
    m_files->setResourceDirectory(c.resourceDirectory);
    EXPECT_EQ(m_files->fullPathForFilename(c.name, true), c.expected) << c.name;
  }
}

// Catches the two scratch strings being one: the resource worker's result must
// not overwrite the GL thread's.
TEST_F(FileServiceFixture, ScratchStringsAreSeparate) {
  const std::string& first = m_files->fullPathForFilename("a.lua", true);
  const std::string& second = m_files->fullPathForFilename("b.lua", false);
  EXPECT_EQ(first, "assets/a.lua");
  EXPECT_EQ(second, "assets/b.lua");
}

class FakeDatabase : public engine::IDatabaseFileSource {
 public:
  unsigned char* getFileDataFromDB(const char* path, unsigned long* size, const char* mode,
                                   bool scratchChoice) override {
    lastPath = path;
    lastMode = mode;
    lastScratch = scratchChoice;
    if (std::strcmp(path, "scripts/main.lua") != 0) return nullptr;
    *size = 4;
    auto* bytes = new unsigned char[5];
    std::memcpy(bytes, "fromdb", 5);
    return bytes;
  }
  std::string lastPath, lastMode;
  bool lastScratch = false;
};

// Catches database mode not being consulted, its arguments being changed on
// the way, or plain mode still reaching the database.
TEST_F(FileServiceFixture, DatabaseModeServesFromTheSource) {
  ASSERT_TRUE(m_files->setPackagePath(m_scratch / "pkg"));
  FakeDatabase db;
  m_files->setDatabaseSource(&db);
  EXPECT_FALSE(m_files->isInSqlite());

  Buffer plain;
  plain.bytes = m_files->getFileData1("scripts/main.lua", "rb", &plain.size, true);
  EXPECT_EQ(plain.str(), kMainLua);
  EXPECT_TRUE(db.lastPath.empty());

  m_files->useSqlite(true);
  EXPECT_TRUE(m_files->isInSqlite());
  Buffer fromDb;
  fromDb.bytes = m_files->getFileData1("scripts/main.lua", "r", &fromDb.size, false);
  EXPECT_EQ(fromDb.str(), "from");
  EXPECT_EQ(db.lastPath, "scripts/main.lua");
  EXPECT_EQ(db.lastMode, "r");
  EXPECT_FALSE(db.lastScratch);

  Buffer missing;
  missing.bytes = m_files->getFileData1("ui/bg.bin", "rb", &missing.size, true);
  EXPECT_EQ(missing.bytes, nullptr);
  EXPECT_EQ(missing.size, 0u);
  m_files->useSqlite(false);
  m_files->setDatabaseSource(nullptr);
}

// Catches removal that follows links out of the folder, leaves nested content
// behind, or reports success for what is not there.
TEST_F(FileServiceFixture, CreateWriteAndRemoveFolders) {
  std::string root = m_scratch / "data/a/b/c";
  ASSERT_TRUE(m_files->createDirectory(root));
  EXPECT_TRUE(m_files->createDirectory(root));  // already there
  const unsigned char bytes[] = {1, 0, 2};
  ASSERT_TRUE(m_files->writeBytesToFile(bytes, sizeof bytes, root + "/f.bin"));
  EXPECT_EQ(testsupport::ReadFile(root + "/f.bin"), std::string("\x01\x00\x02", 3));
  ASSERT_EQ(symlink((m_scratch / "outside.txt").c_str(), (m_scratch / "data/a/link").c_str()), 0);
  ASSERT_EQ(symlink(m_scratch.path().c_str(), (m_scratch / "data/a/b/up").c_str()), 0);

  EXPECT_TRUE(m_files->removeDirectory(m_scratch / "data/"));
  EXPECT_FALSE(m_files->isFileExist(m_scratch / "data"));
  EXPECT_EQ(testsupport::ReadFile(m_scratch / "outside.txt"), "outside the package");
  EXPECT_FALSE(m_files->removeDirectory(m_scratch / "data"));
  EXPECT_FALSE(m_files->removeDirectory("/"));
  EXPECT_FALSE(m_files->removeDirectory("relative/folder"));
  // A file where a folder should go cannot be made into one.
  EXPECT_FALSE(m_files->createDirectory(m_scratch / "outside.txt/sub"));
}

// Catches a short write (full disk) reported as success.
TEST_F(FileServiceFixture, WriteToFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string big(64 * 1024, 'z');
  EXPECT_FALSE(m_files->writeBytesToFile(reinterpret_cast<const unsigned char*>(big.data()), big.size(), "/dev/full"));
  EXPECT_FALSE(m_files->writeBytesToFile(nullptr, 3, m_scratch / "x"));
}

// Catches storage folders without the trailing '/' that callers append names to.
TEST_F(FileServiceFixture, StorageFoldersFollowTheHostFolder) {
  m_files->setHostDataFolder(m_scratch / "host");
  EXPECT_EQ(m_files->getWritablePath(), m_scratch / "host/writable/");
  EXPECT_EQ(m_files->getExternalStoragePath(), m_scratch / "host/external/");
  EXPECT_TRUE(m_files->isDirectoryExist(m_scratch / "host/writable"));
  m_files->setExternalStoragePath(m_scratch / "ext");
  EXPECT_EQ(m_files->getExternalStoragePath(), m_scratch / "ext/");
  m_files->setExternalStoragePath("");
  m_files->setHostDataFolder(m_scratch / "host2");
  m_files->setWritablePath(m_scratch / "mine");
  EXPECT_EQ(m_files->getWritablePath(), m_scratch / "mine/");
  m_files->setWritablePath("");
  m_files->setHostDataFolder("");
}

}  // namespace
