/*
 * Checks the resource database functions from both directions: records written by a separate
 * Python program are read through Sqlite3Tool, and records stored through it are read back by that
 * program, so an error made alike in its own writer and reader still shows. InfoFor builds the
 * description of a record, Store passes it on with the plain bytes, and Read fetches a body by
 * path hash and checks the rules for its buffer. The merge tests start from two empty databases
 * opened by MergeFixture, fill them with Store and inspect the target after the merge. Databases
 * live in a scratch folder made for each test, while the two progress counters are globals that a
 * test must reset itself.
 */
#include "content/Sqlite3Tool.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "content/Md5.h"
#include "content/PathTool.h"
#include "TestSupport.h"

namespace {

using namespace content_test;

// Returns an empty string both for a missing record and for an empty one, so a caller that has to
// tell them apart must pass found.
std::string Read(sqlite3* db, const std::string& path, const char* mode = "rb", bool* found = nullptr) {
  // Both outputs start with wrong values, pointer 1 and size 99, so a failed query that leaves
  // them untouched is noticed by the checks for null and 0 below.
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  unsigned long size = 99;
  const bool ok = Sqlite3Tool::QueryFileResFromDb(db, PathTool::GetPathHashInfo(path.c_str()), data, size, mode);
  if (found) *found = ok;
  if (!ok) {
    EXPECT_EQ(data, nullptr) << path;
    EXPECT_EQ(size, 0u) << path;
    return std::string();
  }
  std::string bytes(reinterpret_cast<char*>(data), size);
  // A mode of one letter, "r", has its terminator at index 1, while "rb" has the 'b' there. In
  // text mode the buffer must therefore hold size + 1 bytes, and the extra byte is not counted in
  // size.
  if (mode[1] == 0) {
    EXPECT_EQ(data[size], 0) << "text mode needs a zero after the data";
  }
  // The query hands its buffer over to the caller as an array, so it is released here, after the
  // bytes have been copied out.
  delete[] data;
  return bytes;
}

// The MD5 is taken over the plain bytes, before any deflating or enciphering. The type 3 and flag
// 5 differ from each other, so PeerReadsWhatStoreWrites notices when one of the two columns is
// lost or they are swapped.
DbFileInfo InfoFor(const std::string& path, int version, const std::string& bytes = std::string()) {
  DbFileInfo info;
  info.SetHashInfo(PathTool::GetPathHashInfo(path.c_str()));
  info.file_name = path;
  info.version = version;
  unsigned char digest[16];
  MD5_buffer(digest, bytes.data(), bytes.size());
  // An MD5 has 16 bytes, which makes 32 hex digits, plus one place for the terminating zero.
  char text[33];
  MD52String(text, digest);
  info.file_md5 = text;
  info.data_type = 3;
  info.ctl_flag = 5;
  return info;
}

// Takes plain bytes; zip and crypt are requests to the store. Deflating may be turned down when
// the result does not fit, so the record's zip_flag can end up 0 although zip was true.
bool Store(sqlite3* db, const std::string& path, const std::string& bytes, bool zip, bool crypt, int version = 1) {
  DbFileInfo info = InfoFor(path, version, bytes);
  return Sqlite3Tool::ReplaceFileInfoToDb(db, info, bytes.data(), static_cast<unsigned>(bytes.size()), zip, crypt);
}

class Sqlite3ToolTest : public ScratchDir {};

// Any mismatch with an independent writer: flag handling, cipher before or
// after deflate, signed binding of the hash words, tails left in clear.
TEST_F(Sqlite3ToolTest, ReadsRecordsWrittenByPeer) {
  struct Case {
    const char* path;
    std::string bytes;
    bool zip, crypt;
  };
  // The enciphered bodies of 1027, 7 and 3 bytes each leave three bytes over when divided by four,
  // and the 3-byte one consists of nothing else. The empty body still deflates to a short stream,
  // so there is something to encipher and a result of length 0 to get right.
  const std::vector<Case> cases = {
      {"scripts/main.lua", Compressible(5000), true, true},
      {"scripts/zip_only.lua", Compressible(3001), true, false},
      {"ui/crypt_only.png", Incompressible(1027), false, true},
      {"ui/raw.bin", Incompressible(300), false, false},
      {"ui/tail3.bin", "abc", false, true},
      {"ui/seven.bin", "1234567", false, true},
      {"ui/empty_zipped.txt", "", true, true},
      {"effect/Big Fire.xml", Compressible(70000), true, true},
  };
  // Bodies travel as hex, so they may hold any byte. Paths are inserted without escaping, so a new
  // case must not use a quote or a backslash in its path.
  std::string json = "{\"records\": [";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json += std::string(i ? "," : "") + "{\"path\": \"" + cases[i].path + "\", \"data_hex\": \"" + Hex(cases[i].bytes) +
            "\", \"zip\": " + (cases[i].zip ? "true" : "false") + ", \"crypt\": " + (cases[i].crypt ? "true" : "false") +
            "}";
  }
  json += "]}";
  const std::string db_path = Path("peer.sldb");
  ASSERT_TRUE(PeerWrite(db_path, json, m_dir));
  sqlite3* db = Sqlite3Tool::OpenDb(db_path.c_str(), false);
  ASSERT_NE(db, nullptr);
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(Read(db, c.path, "rb", &found), c.bytes) << c.path;
    EXPECT_TRUE(found) << c.path;
    EXPECT_EQ(Read(db, c.path, "r"), c.bytes) << c.path;
  }
  bool found = true;
  Read(db, "scripts/MAIN.LUA", "rb", &found);
  EXPECT_TRUE(found) << "paths match without regard to letter case";
  Read(db, "scripts/absent.lua", "rb", &found);
  EXPECT_FALSE(found);
  Sqlite3Tool::CloseDb(db);
}

// Damaged records must read as not found, never as a partly filled or
// overlong buffer: lying unzip_len both ways, truncated or garbage streams,
// null content, a negative length.
TEST_F(Sqlite3ToolTest, DamagedRecordsAreNotFound) {
  // The body has 4000 bytes, so the claimed lengths 4001 and 3999 are each wrong by one. The
  // truncated record has three bytes of content, too few for a complete zlib stream, whose header
  // and checksum alone take six.
  const std::string body = Compressible(4000);
  const std::string json = std::string("{\"records\": [") +
                           "{\"path\": \"a/longer\", \"data_hex\": \"" + Hex(body) + "\", \"zip\": true, \"unzip_len\": 4001}," +
                           "{\"path\": \"a/shorter\", \"data_hex\": \"" + Hex(body) + "\", \"zip\": true, \"unzip_len\": 3999}," +
                           "{\"path\": \"a/huge\", \"data_hex\": \"" + Hex(body) + "\", \"zip\": true, \"unzip_len\": 2000000000}," +
                           "{\"path\": \"a/negative\", \"data_hex\": \"" + Hex(body) + "\", \"zip\": true, \"unzip_len\": -5}," +
                           "{\"path\": \"a/truncated\", \"text\": \"x\", \"zip\": true, \"unzip_len\": 4000, " +
                           "\"content_hex\": \"" + "789c4b" + "\"}," +
                           "{\"path\": \"a/garbage\", \"text\": \"x\", \"zip\": true, \"crypt\": true, "
                           "\"content_hex\": \"00112233445566778899\"}," +
                           "{\"path\": \"a/null\", \"text\": \"x\", \"null_content\": true}," +
                           "{\"path\": \"a/wrongkey\", \"data_hex\": \"" + Hex(body) + "\", \"zip\": true, \"crypt\": false}" +
                           "]}";
  const std::string db_path = Path("bad.sldb");
  ASSERT_TRUE(PeerWrite(db_path, json, m_dir));
  // Opened for writing because the last step changes a flag with an update statement.
  sqlite3* db = Sqlite3Tool::OpenDb(db_path.c_str(), true);
  ASSERT_NE(db, nullptr);
  // "a/wrongkey" is left out of this list: as written its flags match its content, and it only
  // becomes damaged by the update below.
  for (const char* path : {"a/longer", "a/shorter", "a/huge", "a/negative", "a/truncated", "a/garbage", "a/null"}) {
    bool found = true;
    Read(db, path, "rb", &found);
    EXPECT_FALSE(found) << path;
  }
  // A zlib stream marked as enciphered deciphers into garbage and must fail.
  ASSERT_TRUE(Sqlite3Tool::ExcuteQueryNoResult(db, "update file_info set crypto_flag = 1 where file_name = 'a/wrongkey'"));
  bool found = true;
  Read(db, "a/wrongkey", "rb", &found);
  EXPECT_FALSE(found);
  Sqlite3Tool::CloseDb(db);
}

// Output the peer cannot read back: wrong flags, data_len, unzip_len or md5,
// or a tiny incompressible file lost instead of stored.
TEST_F(Sqlite3ToolTest, PeerReadsWhatStoreWrites) {
  // The folders "out" and "deep" do not exist yet. SQLite does not create folders, so
  // OpenOrCreateDb has to make them before it opens the file.
  const std::string db_path = Path("out/deep/mine.sldb");
  sqlite3* db = Sqlite3Tool::OpenOrCreateDb(db_path.c_str());
  ASSERT_NE(db, nullptr);
  struct Case {
    const char* path;
    std::string bytes;
    bool zip, crypt;
    // The zip_flag the record must end up with, which is not always the one asked for. The 50
    // random bytes get longer when deflated but still fit the buffer, so they stay marked as
    // zipped; the 5000 do not fit and must be marked as raw, or a reader would try to inflate
    // them.
    int expectZip;
  } cases[] = {
      {"scripts/a.lua", Compressible(20000), true, true, 1},
      {"scripts/b.lua", Compressible(999), true, false, 1},
      {"scripts/tiny_random.bin", Incompressible(50), true, true, 1},   // fits the 1024-byte buffer
      {"scripts/big_random.bin", Incompressible(5000), true, true, 0},  // deflate cannot fit: stored raw
      {"scripts/plain.bin", Incompressible(37), false, true, 0},
      {"scripts/clear.bin", "hello", false, false, 0},
  };
  for (const Case& c : cases) ASSERT_TRUE(Store(db, c.path, c.bytes, c.zip, c.crypt)) << c.path;
  const std::vector<DbFileInfo> list = Sqlite3Tool::CacheFileList(db);
  ASSERT_EQ(list.size(), std::size(cases));
  // Compares by position, so the list has to come back in the order in which the records were
  // stored.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].file_name, cases[i].path);
    EXPECT_EQ(list[i].zip_flag, cases[i].expectZip) << cases[i].path;
    EXPECT_EQ(list[i].crypto_flag, cases[i].crypt ? 1 : 0) << cases[i].path;
    // The length of the plain body is recorded even when it is stored raw: 5000 for
    // "scripts/big_random.bin", whose zip_flag is 0.
    EXPECT_EQ(list[i].unzip_len, static_cast<int>(cases[i].bytes.size()));
    EXPECT_EQ(list[i].data_type, 3);
    EXPECT_EQ(list[i].ctl_flag, 5);
    EXPECT_EQ(list[i].HashInfo(), PathTool::GetPathHashInfo(cases[i].path));
  }
  // Closed before the peer runs, so that it opens the finished file with no other connection on
  // it.
  Sqlite3Tool::CloseDb(db);
  for (const Case& c : cases) {
    std::string bytes, error;
    EXPECT_TRUE(PeerRead(db_path, c.path, &bytes, m_dir, &error)) << c.path << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
}

// A database of another format must be set aside as ".old" and not handed
// out; a missing file must not be created by a plain open.
TEST_F(Sqlite3ToolTest, FormatCheckSetsWrongDatabaseAside) {
  EXPECT_EQ(Sqlite3Tool::OpenDb(Path("missing.sldb").c_str(), true), nullptr);
  EXPECT_FALSE(PathTool::IsFileExsit(Path("missing.sldb").c_str()));

  // A database with format version 1 and one with no version value are both refused; the fresh one
  // made further down reports version 2.
  for (const char* json : {"{\"format_version\": 1}", "{\"format_version\": null}"}) {
    const std::string db_path = Path("old.sldb");
    ASSERT_TRUE(PeerWrite(db_path, json, m_dir));
    LogCapture log;
    EXPECT_EQ(Sqlite3Tool::OpenDb(db_path.c_str(), true), nullptr) << json;
    EXPECT_FALSE(PathTool::IsFileExsit(db_path.c_str()));
    EXPECT_TRUE(PathTool::IsFileExsit((db_path + ".old").c_str()));
    // Cleared away so that the second round sets its database aside without an earlier ".old" in
    // place.
    std::remove((db_path + ".old").c_str());

    // OpenOrCreateDb sets it aside too; the next one makes a fresh database.
    ASSERT_TRUE(PeerWrite(db_path, json, m_dir));
    EXPECT_EQ(Sqlite3Tool::OpenOrCreateDb(db_path.c_str()), nullptr);
    sqlite3* fresh = Sqlite3Tool::OpenOrCreateDb(db_path.c_str());
    ASSERT_NE(fresh, nullptr);
    int version = 0;
    EXPECT_TRUE(Sqlite3Tool::QueryDbVersionInfo(fresh, version));
    EXPECT_EQ(version, 2);
    Sqlite3Tool::CloseDb(fresh);
    std::remove(db_path.c_str());
    std::remove((db_path + ".old").c_str());
  }

  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // OpenDb looks at it. The file must be renamed even though the open asks for no write access.
  std::ofstream(Path("junk.sldb")) << "this is not a database";
  // LogCapture clears the one log hook when it is destroyed, so captures must not overlap. The one
  // in the loop is gone by this point.
  LogCapture log;
  EXPECT_EQ(Sqlite3Tool::OpenDb(Path("junk.sldb").c_str(), false), nullptr);
  EXPECT_TRUE(PathTool::IsFileExsit(Path("junk.sldb.old").c_str()));
}

// A database that another connection holds locked cannot be read, which
// says nothing about its format: it must not be set aside (and so lost to
// the next OpenOrCreateDb), only fail to open this time.
TEST_F(Sqlite3ToolTest, LockedDatabaseIsNotSetAside) {
  const std::string db_path = Path("busy.sldb");
  // Creates the file and closes it at once, so the raw connection below is the only one holding
  // it.
  Sqlite3Tool::CloseDb(Sqlite3Tool::CreateDb(db_path.c_str()));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // "begin exclusive" takes the lock immediately, whereas a plain "begin" would hold nothing until
  // the first statement and let the opens below succeed.
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  EXPECT_EQ(Sqlite3Tool::OpenDb(db_path.c_str(), true), nullptr);
  EXPECT_EQ(Sqlite3Tool::OpenOrCreateDb(db_path.c_str()), nullptr);
  EXPECT_TRUE(PathTool::IsFileExsit(db_path.c_str()));
  EXPECT_FALSE(PathTool::IsFileExsit((db_path + ".old").c_str()));
  sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  sqlite3* db = Sqlite3Tool::OpenDb(db_path.c_str(), true);
  EXPECT_NE(db, nullptr) << "usable again once the lock is gone";
  Sqlite3Tool::CloseDb(db);
}

// Gives a test two empty, writable databases. The fixture owns both handles, so tests close only
// the databases they open themselves.
struct MergeFixture : ScratchDir {
  void SetUp() override {
    // Must come first, since Path needs the scratch folder's name.
    ScratchDir::SetUp();
    target = Sqlite3Tool::CreateDb(Path("target.sldb").c_str());
    patch = Sqlite3Tool::CreateDb(Path("patch.sldb").c_str());
    ASSERT_TRUE(target && patch);
  }
  void TearDown() override {
    // Both handles are closed before the base class deletes the folder with their files.
    Sqlite3Tool::CloseDb(target);
    Sqlite3Tool::CloseDb(patch);
    ScratchDir::TearDown();
  }
  sqlite3* target = nullptr;
  sqlite3* patch = nullptr;
};

// Globals because the progress callback is a plain function without a context argument. They keep
// their values between tests, so a test sets them to 0 before it counts.
unsigned g_progressCalls = 0;
unsigned long g_progressBytes = 0;
// Gets the bytes of one step, not a running total, and so adds them up.
void CountProgress(unsigned bytes) {
  ++g_progressCalls;
  g_progressBytes += bytes;
}

// Version rules of the merge: an equal or newer target record survives a
// checked merge, an unchecked merge always takes the patch; encoded bytes
// are carried without being re-encoded.
TEST_F(MergeFixture, VersionRules) {
  ASSERT_TRUE(Store(target, "s/equal", "target-equal", true, true, 5));
  ASSERT_TRUE(Store(target, "s/newer_in_target", "target-newer", true, true, 9));
  ASSERT_TRUE(Store(target, "s/older_in_target", "target-older", true, true, 2));
  ASSERT_TRUE(Store(patch, "s/equal", "patch-equal", true, true, 5));
  // The patch records for this path and the next use other zip and crypt settings than the
  // target's. A merge that copied the bytes but kept the old flags would leave them unreadable.
  ASSERT_TRUE(Store(patch, "s/newer_in_target", "patch-newer", false, true, 8));
  ASSERT_TRUE(Store(patch, "s/older_in_target", "patch-older", true, false, 3));
  ASSERT_TRUE(Store(patch, "s/new_file", Compressible(3000), true, true, 1));

  // With the check on, versions 5 against 5 and 9 against 8 keep the target's record, 2 against 3
  // takes the patch's, and the path unknown to the target is added.
  ASSERT_TRUE(Sqlite3Tool::MergePatchDb(target, patch, true));
  EXPECT_EQ(Read(target, "s/equal"), "target-equal");
  EXPECT_EQ(Read(target, "s/newer_in_target"), "target-newer");
  EXPECT_EQ(Read(target, "s/older_in_target"), "patch-older");
  EXPECT_EQ(Read(target, "s/new_file"), Compressible(3000));
  int version = 0;
  std::string md5;
  EXPECT_TRUE(Sqlite3Tool::QueryFileVersionByHashInfo(target, PathTool::GetPathHashInfo("s/older_in_target"), version, md5));
  EXPECT_EQ(version, 3);
  // InfoFor serves only to compute the MD5 of the body here; its path and version do not matter.
  EXPECT_EQ(md5, InfoFor("", 0, "patch-older").file_md5);

  // Without the check even version 8 replaces version 9.
  ASSERT_TRUE(Sqlite3Tool::MergePatchDb(target, patch, false));
  EXPECT_EQ(Read(target, "s/equal"), "patch-equal");
  EXPECT_EQ(Read(target, "s/newer_in_target"), "patch-newer");
  // Three shared paths and one new one make four: a merge replaces records and adds no second one
  // for the same path, even when repeated.
  EXPECT_EQ(Sqlite3Tool::CacheFileList(target).size(), 4u);
}

// Routing by first letter, the "patch err" skip, byte-based progress, and an
// empty patch that must succeed without progress calls.
TEST_F(MergeFixture, ArrayMergeRoutesByLetter) {
  sqlite3* ui = Sqlite3Tool::CreateDb(Path("ui.sldb").c_str());
  // Slots are indexed by the first letter counted from 'a', so 's' is slot 18 and 'u' slot 20. The
  // others stay null, which means no database for that letter.
  sqlite3* slots[Sqlite3Tool::kLetterSlots] = {};
  slots['s' - 'a'] = target;
  slots['u' - 'a'] = ui;

  g_progressCalls = 0;
  g_progressBytes = 0;
  EXPECT_TRUE(Sqlite3Tool::MergePatchDbArray(slots, patch, &CountProgress, true));
  EXPECT_EQ(g_progressCalls, 0u);

  ASSERT_TRUE(Store(patch, "scripts/a.lua", Compressible(2000), true, true));
  ASSERT_TRUE(Store(patch, "ui/b.png", Incompressible(700), false, true));
  ASSERT_TRUE(Store(patch, "zoo/c.txt", "no database for z", false, false));
  ASSERT_TRUE(Store(patch, "noslash", "no database for n", false, false));
  // data_len is the length as stored, so "scripts/a.lua" counts with its deflated size and not
  // with 2000.
  unsigned long stored = 0;
  for (const DbFileInfo& info : Sqlite3Tool::CacheFileList(patch)) stored += info.data_len;

  LogCapture log;
  EXPECT_TRUE(Sqlite3Tool::MergePatchDbArray(slots, patch, &CountProgress, false));
  // All four records are counted although two have no database. Skipped records report progress
  // too, so the sum reaches the patch's full size, and skipping does not make the merge fail.
  EXPECT_EQ(g_progressCalls, 4u);
  EXPECT_EQ(g_progressBytes, stored);
  EXPECT_TRUE(log.Contains("patch err, zoo/c.txt"));
  EXPECT_TRUE(log.Contains("patch err, noslash"));
  EXPECT_EQ(Read(target, "scripts/a.lua"), Compressible(2000));
  EXPECT_EQ(Read(ui, "ui/b.png"), Incompressible(700));
  EXPECT_EQ(Sqlite3Tool::CacheFileList(target).size(), 1u);
  EXPECT_EQ(Sqlite3Tool::CacheFileList(ui).size(), 1u);
  Sqlite3Tool::CloseDb(ui);
}

// A store that fails must end the array merge with failure while keeping
// the records stored before it; the single-target merge goes on but says so.
TEST_F(MergeFixture, FailedStoreIsReported) {
  // The order of these three matters: one record that can be stored, one that cannot, and one more
  // that could be stored if the merge went on.
  ASSERT_TRUE(Store(patch, "scripts/first.lua", "first", true, true));
  ASSERT_TRUE(Store(patch, "ui/blocked.png", "blocked", true, true));
  ASSERT_TRUE(Store(patch, "scripts/after.lua", "after", true, true));
  sqlite3* ui = Sqlite3Tool::CreateDb(Path("ui.sldb").c_str());
  Sqlite3Tool::CloseDb(ui);
  // Opened again without write access, so reading works but each store into it fails.
  sqlite3* readOnlyUi = Sqlite3Tool::OpenDb(Path("ui.sldb").c_str(), false);
  ASSERT_NE(readOnlyUi, nullptr);
  sqlite3* slots[Sqlite3Tool::kLetterSlots] = {};
  slots['s' - 'a'] = target;
  slots['u' - 'a'] = readOnlyUi;
  LogCapture log;
  // The first record reaches the target, the second fails on the read-only database, and the merge
  // ends there, so "scripts/after.lua" is missing although its own target is writable. A null
  // progress callback is allowed.
  EXPECT_FALSE(Sqlite3Tool::MergePatchDbArray(slots, patch, nullptr, false));
  EXPECT_EQ(Read(target, "scripts/first.lua"), "first");
  bool found = true;
  Read(target, "scripts/after.lua", "rb", &found);
  EXPECT_FALSE(found);

  EXPECT_FALSE(Sqlite3Tool::MergePatchDb(readOnlyUi, patch, false));
  Sqlite3Tool::CloseDb(readOnlyUi);
}

// Deleting must bind the words exactly as storing does (signed), or
// records with a high bit set would never go.
TEST_F(MergeFixture, DeleteMatchesStoredWords) {
  std::string path;
  // Tries "s/file0", "s/file1" and so on until hash0 has its top bit set. Such a word, say
  // 0x80000000, is -2147483648 when bound as signed but 2147483648 as unsigned, and SQLite treats
  // these as different integers. The test for an empty path makes the loop choose a name before it
  // hashes one.
  for (int i = 0; path.empty() || (PathTool::GetPathHashInfo(path.c_str()).hash0 & 0x80000000u) == 0; ++i)
    path = "s/file" + std::to_string(i);
  ASSERT_TRUE(Store(target, path, "bytes", false, false));
  EXPECT_TRUE(Sqlite3Tool::DeleteFileInfoFromDb(target, PathTool::GetPathHashInfo(path.c_str())));
  // In SQLite a delete that matches no row also succeeds, so only the empty list proves that the
  // record is gone.
  EXPECT_TRUE(Sqlite3Tool::CacheFileList(target).empty());
}

// Concurrent reads through one serialized handle must each get whole,
// correct bodies (no shared scratch state in the reader).
TEST_F(MergeFixture, TwoThreadsReadOneHandle) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) {
    // Alternates well and badly compressible bodies from 500 to 39883 bytes, so the readers keep
    // needing buffers of different sizes. The list is complete before the threads start and is
    // only read afterwards.
    bodies.push_back(i % 2 ? Compressible(1000 + i * 997) : Incompressible(500 + i * 1013, i));
    ASSERT_TRUE(Store(target, "s/f" + std::to_string(i), bodies.back(), true, true));
  }
  // Atomic because both threads add to it.
  std::atomic<int> mismatches{0};
  auto reader = [&](int offset) {
    for (int round = 0; round < 10; ++round)
      for (int i = 0; i < 40; ++i) {
        // Wraps around the 40 records: with offset 17, i = 30 gives 47 % 40 = 7. The readers start
        // 17 records apart, so they tend to ask for different records at the same moment.
        const int k = (i + offset) % 40;
        if (Read(target, "s/f" + std::to_string(k)) != bodies[k]) ++mismatches;
      }
  };
  std::thread a(reader, 0), b(reader, 17);
  // Both threads use locals of this test by reference, so they must be joined before it ends.
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The zlib helpers' contracts: one-pass deflate that must fit, inflate that
// reports a too-small destination instead of a partial result.
TEST(ZipFuncs, RoundTripAndLimits) {
  const std::string text = Compressible(10000);
  // The output has exactly the 10000 bytes of the text, so inflating must work with no room to
  // spare.
  std::vector<unsigned char> zipped(10000), out(10000);
  unsigned long zippedLength = 0, outLength = 0;
  ASSERT_EQ(ZipFunc(reinterpret_cast<const unsigned char*>(text.data()), text.size(), zipped.data(), zipped.size(),
                    &zippedLength),
            0);
  EXPECT_LT(zippedLength, text.size());
  ASSERT_EQ(UnZipFunc(zipped.data(), zippedLength, out.data(), out.size(), &outLength), 0);
  EXPECT_EQ(outLength, text.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  // One byte too few must give an error and a length of 0, not 9999 bytes reported as a result.
  EXPECT_NE(UnZipFunc(zipped.data(), zippedLength, out.data(), 9999, &outLength), 0);
  EXPECT_EQ(outLength, 0u);
  // Half a stream must fail as well, even though the destination is large enough.
  EXPECT_NE(UnZipFunc(zipped.data(), zippedLength / 2, out.data(), out.size(), &outLength), 0);

  const std::string noise = Incompressible(4000);
  // The limit passed is 4000, not the buffer's real 10000. Noise does not shrink and zlib adds a
  // header and a checksum, so the result cannot fit.
  EXPECT_NE(ZipFunc(reinterpret_cast<const unsigned char*>(noise.data()), noise.size(), zipped.data(), 4000,
                    &zippedLength),
            0);
}

}  // namespace
