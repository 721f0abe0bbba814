#include "content/PathTool.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "content/Md5.h"
#include "TestSupport.h"

namespace {

class PathToolTest : public content_test::ScratchDir {};

// Separator handling, the kept leading slash, the scheme rule and the
// single-component case of the parent path.
TEST(PathTool, ParentPathCases) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/data/x/y.sldb", "/data/x"},
      {"ui\\a.png", "ui"},
      {"a.png", ""},
      {"/a", "/"},
      {"\\data\\x\\y.sldb", "/data/x"},
      {"//data//x///y", "/data/x"},
      {"http://host/patch/a.sldb", "http://host/patch"},
      {"FTP://host/a", "FTP://host"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathTool::GetParentPath(c.path), c.parent) << c.path;
}

// A file standing where a folder is needed must fail the walk, while
// existing folders along the way are no error.
TEST_F(PathToolTest, CreateDirectoryStopsAtFile) {
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(Path("a/b/c").c_str()));
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(Path("a\\b\\d/").c_str()));
  struct stat st;
  ASSERT_EQ(stat(Path("a/b/d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::ofstream(Path("a/file")) << "x";
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(Path("a/file/sub").c_str()));
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(std::string(1100, 'a').c_str()));
}

// Missing parent folders, an empty write reported as success, a size or
// existence query that lies.
TEST_F(PathToolTest, CopyFileCreatesFoldersAndRejectsEmpty) {
  const std::string target = Path("new/dir/file.bin");
  EXPECT_TRUE(PathTool::CopyFileToTarget("hello", 5, target.c_str()));
  uint32_t size = 99;
  EXPECT_TRUE(PathTool::GetFileSize(target.c_str(), size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(PathTool::IsFileExsit(target.c_str()));
  EXPECT_FALSE(PathTool::CopyFileToTarget("", 0, Path("empty.bin").c_str()));
  EXPECT_FALSE(PathTool::GetFileSize(Path("missing").c_str(), size));
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(PathTool::DeleteFileInDisk(target.c_str()));
  EXPECT_FALSE(PathTool::IsFileExsit(target.c_str()));
  EXPECT_FALSE(PathTool::DeleteFileInDisk(target.c_str()));
}

// Wrong digest, wrong hex formatting (leading zeros), and a missing file that
// must read as the all-zero text; a file larger than one read chunk.
TEST_F(PathToolTest, Md5OfFilesAndBuffers) {
  EXPECT_EQ(PathTool::GetFileMd5(Path("missing").c_str()), std::string(32, '0'));
  std::ofstream(Path("abc")) << "abc";
  EXPECT_EQ(PathTool::GetFileMd5(Path("abc").c_str()), "900150983cd24fb0d6963f7d28e17f72");

  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  std::ofstream(Path("big"), std::ios::binary) << big;
  unsigned char digest[16];
  EXPECT_EQ(MD5_buffer(digest, big.data(), big.size()), big.size());
  char text[33];
  MD52String(text, digest);
  EXPECT_EQ(PathTool::GetFileMd5(Path("big").c_str()), text);
  const std::string peer = content_test::RunCommand("md5sum " + content_test::Quote(Path("big")));
  EXPECT_EQ(peer.substr(0, 32), text);

  EXPECT_EQ(MD5_buffer(digest, "", 0), 0u);
  MD52String(text, digest);
  EXPECT_STREQ(text, "00000000000000000000000000000000");
}

}  // namespace
