/*
 * Drives the pack tool as a child process over a small source tree and judges it by exit status,
 * standard output and the databases it leaves. Each test starts from a new copy of the tree, and
 * most build databases from it, then read them back through the tool's own verbs or through an
 * independent peer, so a mistake shared by the tool's writer and reader still shows. The statuses
 * expected are 0 for success, 1 for an operation that failed and 2 for wrong usage.
 */
#include <sqlite3.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "content/PathTool.h"

namespace {

using namespace content_test;

// args is pasted into the shell line as it stands, so callers quote their own paths. Standard
// error is dropped: help texts and reports checked below must come on standard output.
std::string Tool(const std::string& args, int* status) {
  return RunCommand(Quote(GAMECORE_PACK_TOOL) + " " + args + " 2>/dev/null", status);
}

class PackToolTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The tree has nine files in seven top folders, mixing empty, tiny, compressible and
    // incompressible content, so that both the choice of database and the body encoding are
    // exercised.
    Put("src/scripts/main.lua", "print('hello')\n");
    Put("src/scripts/logic/battle.lua", Compressible(50000));
    Put("src/ui/login/bg.png", Incompressible(70000));
    Put("src/ui/empty.txt", "");
    Put("src/effect/fire.xml", "<effect/>");
    Put("src/wmap/city.map", Incompressible(999, 3));
    Put("src/icon/a.png", "icon");
    Put("src/media/v.ogg", "ogg");
    Put("src/xtra/pack.txt", "extension pack");
  }
  // The parent folder is made first because ofstream does not create folders. The temporary stream
  // closes at the end of its statement, so the bytes are written out before a tool starts. An
  // existing file is replaced, which MergeVerb relies on.
  void Put(const std::string& relative, const std::string& bytes) {
    PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(Path(relative).c_str()).c_str());
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string.
  std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// Usage errors, help texts (each verb listed once) and the hash line format
// (which other tools and the update scripts parse).
TEST_F(PackToolTest, HelpAndHash) {
  int status = -1;
  for (const char* verb : {"hash", "build", "list", "cat", "verify", "merge"}) {
    EXPECT_NE(Tool(std::string(verb) + " --help", &status).find("usage: gamecore-pack"), std::string::npos) << verb;
    EXPECT_EQ(status, 0) << verb;
  }
  const std::string usage = Tool("--help", &status);
  EXPECT_EQ(status, 0);
  // The line break and spaces around each verb match its own entry in the list, not a mention
  // inside other text.
  for (const char* verb : {"\n  hash ", "\n  build ", "\n  list ", "\n  cat ", "\n  verify ", "\n  merge "}) {
    const std::size_t at = usage.find(verb);
    EXPECT_NE(at, std::string::npos) << verb;
    // If the verb was not found, at + 1 wraps to 0 and this search fails too, so only the check
    // above reports it.
    EXPECT_EQ(usage.find(verb, at + 1), std::string::npos) << verb << " is listed twice";
  }
  Tool("frobnicate", &status);
  EXPECT_EQ(status, 2);
  Tool("cat onlyone", &status);
  EXPECT_EQ(status, 2);
  const std::string out = Tool("hash scripts/main.lua 'ui/a b.png'", &status);
  EXPECT_EQ(status, 0);
  const std::string peer = RunCommand(PythonPeer() + " hash scripts/main.lua 'ui/a b.png'");
  const std::size_t split = peer.find('\n');
  // The peer prints bare hashes, one a line: the first runs up to the line break, the second is
  // the 26 characters after it. The tool must print each hash, a space and the path as given,
  // including the path with a space.
  EXPECT_EQ(out, peer.substr(0, split) + " scripts/main.lua\n" + peer.substr(split + 1, 26) + " ui/a b.png\n");
}

// Files in the wrong database, bodies the independent reader cannot decode,
// non-deterministic output, flags or version not honoured.
TEST_F(PackToolTest, BuildIsReadableByPeerAndDeterministic) {
  int status = -1;
  Tool("build " + Quote(Path("src")) + " " + Quote(Path("out")) + " --version 7", &status);
  ASSERT_EQ(status, 0);
  // The database name is not simply the folder name: scripts goes to script.sldb and xtra to
  // x.sldb.
  struct Expect {
    const char* db;
    const char* path;
  } files[] = {{"script.sldb", "scripts/main.lua"}, {"script.sldb", "scripts/logic/battle.lua"},
               {"ui.sldb", "ui/login/bg.png"},      {"ui.sldb", "ui/empty.txt"},
               {"effect.sldb", "effect/fire.xml"},  {"wmap.sldb", "wmap/city.map"},
               {"icon.sldb", "icon/a.png"},         {"media.sldb", "media/v.ogg"},
               {"x.sldb", "xtra/pack.txt"}};
  for (const Expect& f : files) {
    std::string bytes, error;
    EXPECT_TRUE(PeerRead(Path("out/") + f.db, f.path, &bytes, m_dir, &error)) << f.path << ": " << error;
    EXPECT_EQ(bytes, Slurp(Path("src/") + f.path)) << f.path;
  }
  const std::string list = Tool("list " + Quote(Path("out/script.sldb")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(list.find(" v7 zip=1 crypt=1 "), std::string::npos) << list;

  // The source path now ends in a slash, which must change neither the stored paths nor a single
  // byte of the databases.
  Tool("build " + Quote(Path("src/")) + " " + Quote(Path("again")) + " --version 7", &status);
  for (const Expect& f : files) EXPECT_EQ(Slurp(Path("out/") + f.db), Slurp(Path("again/") + f.db)) << f.db;

  // With no --version the records must be listed as v1, and both flags must read 0.
  Tool("build " + Quote(Path("src")) + " " + Quote(Path("plain")) + " --no-compress --no-encipher", &status);
  ASSERT_EQ(status, 0);
  const std::string plain = Tool("list " + Quote(Path("plain/script.sldb")), &status);
  EXPECT_NE(plain.find(" v1 zip=0 crypt=0 "), std::string::npos) << plain;
  const std::string catted = Tool("cat " + Quote(Path("plain/ui.sldb")) + " ui/login/bg.png", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(catted, Slurp(Path("src/ui/login/bg.png")));
  EXPECT_EQ(Tool("cat " + Quote(Path("plain/ui.sldb")) + " ui/empty.txt", &status), "");
  // An empty file and a missing one both print nothing, so only the status, 0 here and 1 below,
  // tells them apart.
  EXPECT_EQ(status, 0) << "an empty file must still be readable";
  Tool("cat " + Quote(Path("plain/ui.sldb")) + " ui/missing.png", &status);
  EXPECT_EQ(status, 1);
}

// verify must pass a sound database and list each damaged record: a body
// that no longer decodes, a wrong MD5, a lying data_len.
TEST_F(PackToolTest, VerifyFindsBadRecords) {
  int status = -1;
  Tool("build " + Quote(Path("src")) + " " + Quote(Path("out")), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(Tool("verify " + Quote(Path("out/script.sldb")), &status).find("2 records, 0 bad"), std::string::npos);
  EXPECT_EQ(status, 0);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path("out/ui.sldb").c_str(), &db), SQLITE_OK);
  // The first update leaves 100 bytes of the body stored for a 70000-byte incompressible file, so
  // it cannot decode in full. The second leaves the body alone and changes only the recorded MD5.
  ASSERT_EQ(sqlite3_exec(db,
                         "update file_info set content = substr(content, 1, 100) where file_name = 'ui/login/bg.png';"
                         "update file_info set file_md5 = 'ffffffffffffffffffffffffffffffff' "
                         "where file_name = 'ui/empty.txt';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the tool opens the same database from its own process.
  sqlite3_close(db);
  const std::string report = Tool("verify " + Quote(Path("out/ui.sldb")), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(report.find("BAD ui/login/bg.png"), std::string::npos) << report;
  EXPECT_NE(report.find("BAD ui/empty.txt: MD5"), std::string::npos) << report;
  // Both records must be counted, so verify has to carry on after the first bad one.
  EXPECT_NE(report.find("2 records, 2 bad"), std::string::npos) << report;

  // A file of another format is refused and left where it is.
  ASSERT_TRUE(PeerWrite(Path("old.sldb"), "{\"format_version\": 1}", m_dir));
  Tool("verify " + Quote(Path("old.sldb")), &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(PathTool::IsFileExsit(Path("old.sldb").c_str()));
}

// The merge verb's version rule reaches the library: an equal version is
// kept with --version-check and replaced without it.
TEST_F(PackToolTest, MergeVerb) {
  int status = -1;
  Tool("build " + Quote(Path("src")) + " " + Quote(Path("base")) + " --version 2", &status);
  // Changed after base was built, so the two databases hold different text for this path under the
  // same version 2.
  Put("src/scripts/main.lua", "print('patched')\n");
  Tool("build " + Quote(Path("src")) + " " + Quote(Path("patch")) + " --version 2", &status);
  const std::string target = Quote(Path("base/script.sldb"));
  const std::string patch = Quote(Path("patch/script.sldb"));
  // The checked merge has to come first: it leaves the old text in place, which the unchecked
  // merge then replaces.
  Tool("merge " + target + " " + patch + " --version-check", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Tool("cat " + target + " scripts/main.lua", &status), "print('hello')\n");
  Tool("merge " + target + " " + patch, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Tool("cat " + target + " scripts/main.lua", &status), "print('patched')\n");
  Tool("merge " + target + " " + Quote(Path("nothing.sldb")), &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
