// gamecore-pack's publishing verbs, their output read back by Python's sqlite3
// and XML parser rather than by our own reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "content/PathTool.h"

using namespace update_test;

namespace {

// The program is quoted as a whole, so its newlines and spaces reach python3 as one argument.
// Paths inside it go through Q as well, and there the result has to read as a Python string
// literal. Folding stderr into stdout puts a Python traceback into the returned text, which the
// tests print when the status is not 0.
std::string Python(const std::string& program, int* status) {
  return content_test::RunCommand("python3 -c " + Q(program) + " 2>&1", status);
}

class PackPublishTest : public ::testing::Test {
 protected:
  // Writes the files under src_<name> and packs that folder into <name>, whose path is returned.
  // The result is a folder with a database for each top folder of the sources: ui/a.xml ends up in
  // ui.sldb, icon/n.png in icon.sldb. A failed pack is only recorded by EXPECT_TRUE, as a fatal
  // ASSERT cannot be used in a function that returns a value; the caller still gets the path.
  std::string Build(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    int version) {
    for (const auto& f : files) WriteText(m_dir.File("src_" + name + "/" + f.first), f.second);
    EXPECT_TRUE(Pack("build " + Q(m_dir.File("src_" + name)) + " " + Q(m_dir.File(name)) + " --version " +
                     std::to_string(version)));
    return m_dir.File(name);
  }
  httptest::ScratchDir m_dir;
};

// Catches a patch that carries unchanged files, misses added or changed ones,
// re-encodes their bytes, or ignores the version asked for.
TEST_F(PackPublishTest, PatchHoldsExactlyTheChangedRecords) {
  // Both builds carry version 1, so the 7 expected later can come only from the patch's own
  // --version. Two files are equal in both builds, ui/b.xml changes and icon/n.png is new, which
  // leaves two rows for the patch.
  const std::string old = Build("old", {{"ui/a.xml", "same"}, {"ui/b.xml", "before"}, {"script/s.lua", "x"}}, 1);
  const std::string fresh =
      Build("new", {{"ui/a.xml", "same"}, {"ui/b.xml", "after"}, {"script/s.lua", "x"}, {"icon/n.png", "n"}}, 1);
  const std::string patch = m_dir.File("p.sldb");
  ASSERT_TRUE(Pack("patch " + Q(old) + " " + Q(fresh) + " " + Q(patch) + " --version 7"));
  int status = -1;
  // Each patch row is looked up by its three hashes in the new ui.sldb and icon.sldb, and counts
  // when the stored content is identical. Two rows, each found in one of the two databases, give
  // the 2 that ends the expected line.
  const std::string out = Python(
      "import sqlite3, sys\n"
      "p = sqlite3.connect(" + Q(patch) + ")\n"
      "rows = p.execute('select file_name, version, hash0, hash1, hash2, content from file_info order by file_name').fetchall()\n"
      "same = 0\n"
      "for db in ('ui.sldb', 'icon.sldb'):\n"
      "    n = sqlite3.connect(" + Q(fresh + "/") + " + db)\n"
      "    for r in rows:\n"
      "        got = n.execute('select content from file_info where hash0=? and hash1=? and hash2=?', r[2:5]).fetchone()\n"
      "        same += got is not None and got[0] == r[5]\n"
      "print(' '.join('%s@%d' % (r[0], r[1]) for r in rows), same)\n",
      &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ("icon/n.png@7 ui/b.xml@7 2\n", out);
}

// Catches a release that drops earlier packs, misorders them, names the
// wrong files, or records sizes and MD5s that differ from what it serves.
TEST_F(PackPublishTest, ReleaseExtendsTheServedVersionFile) {
  const std::string dbs = Build("c", {{"ui/a.xml", "a"}}, 1);
  const std::string served = m_dir.File("www");
  WriteText(m_dir.File("app.apk"), "package bytes");
  // Pack 3 goes out first and pack 2 in a second run that does not repeat --update-url. The
  // expected p2 before p3, max_version 3 and the unchanged URL therefore show that the second run
  // merged with the file it found and sorted the list.
  ASSERT_TRUE(Pack("release " + Q(served) + " --pack 3 " + Q(dbs + "/ui.sldb") + " --update-url http://example.test/"));
  ASSERT_TRUE(Pack("release " + Q(served) + " --pack 2 " + Q(dbs + "/ui.sldb") + " --combined 2 3 " +
                   Q(dbs + "/ui.sldb") + " --level 9 " + Q(dbs + "/ui.sldb") + " --extend " + Q(dbs + "/ui.sldb") +
                   " --channel gp --app 12 " + Q(m_dir.File("app.apk"))));
  int status = -1;
  // Sizes and digests are computed anew from the files on disk. Patches sit at
  // patchs/<sub_dir>/main.sldb, an extend pack keeps its own file name, and the application goes
  // under its channel and version code, here patchs/appgp/12.
  const std::string out = Python(
      "import xml.etree.ElementTree as E, hashlib, os\n"
      "root = " + Q(served + "/") + "\n"
      "doc = E.parse(root + 'pack_version.xml').getroot()\n"
      "def check(e, path):\n"
      "    data = open(root + path, 'rb').read()\n"
      "    return int(e.get('size')) == len(data) and e.get('md5') == hashlib.md5(data).hexdigest()\n"
      "out = [doc.tag, doc.get('max_version'), doc.get('app_version_code'), doc.get('update_url')]\n"
      "for e in doc.find('PackInfoList'):\n"
      "    out.append('p%s:%s' % (e.get('version'), check(e, 'patchs/%s/main.sldb' % e.get('sub_dir'))))\n"
      "for e in doc.find('CombinedPackInfoList'):\n"
      "    out.append('c%s-%s:%s' % (e.get('start_version'), e.get('end_version'), check(e, 'patchs/%s/main.sldb' % e.get('sub_dir'))))\n"
      "for e in doc.find('LevelPackInfoList'):\n"
      "    out.append('l%s:%s' % (e.get('level'), check(e, 'patchs/%s/main.sldb' % e.get('sub_dir'))))\n"
      "for e in doc.find('ExtendPackList'):\n"
      "    out.append('e%s:%s' % (e.get('file'), check(e, 'patchs/%s/%s' % (e.get('sub_dir'), e.get('file')))))\n"
      "data = open(root + 'patchs/appgp/12/quillharbor.apk', 'rb').read()\n"
      "out.append('app:%s' % (int(doc.get('app_size')) == len(data) and doc.get('app_md5') == hashlib.md5(data).hexdigest()))\n"
      "print(' '.join(out))\n",
      &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ("PackFile 3 12 http://example.test/ p2:True p3:True c2-3:True l9:True eui.sldb:True app:True\n", out);
}

// Catches bad arguments taken as a request to publish something.
TEST_F(PackPublishTest, BadArgumentsAreUsageErrors) {
  // In order: a missing output path, a version that is no number, no folder, a pack number that is
  // no number, a range ending before it starts, an unknown option, and a channel name that would
  // climb out of its folder.
  for (const char* arguments : {"patch a b", "patch a b c --version x", "release", "release out --pack x db",
                                "release out --combined 3 2 db", "release out --unknown", "release out --channel ../x"}) {
    int status = -1;
    content_test::RunCommand(Q(PackTool()) + " " + arguments + " 2>/dev/null", &status);
    EXPECT_EQ(2, status) << arguments;
  }
}

}  // namespace
