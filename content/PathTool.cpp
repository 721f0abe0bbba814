/*
 * Wraps stat, mkdir and stdio for files and folders, splits and joins paths, and computes file
 * digests and path hashes. SplitPath is the one parser of components: GetParentPath joins its
 * result again without the last part, and CopyFileToTarget passes that parent to
 * CreateDirectoryInDisk before it opens the target. Nothing is kept between calls, and failures
 * come back as return values; CopyFileToTarget also logs its outcome.
 */
#include "content/PathTool.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <openssl/evp.h>

#include "content/CryptoTool_internal.h"
#include "content/Md5.h"
#include "engine/Log.h"


namespace {

// Longest path the directory walk accepts, as the callers' fixed buffers do.
constexpr std::size_t kMaxPathChars = 1023;

}  // namespace

bool PathTool::IsFileExsit(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool PathTool::GetFileSize(const char* path, uint32_t& size) {
  struct stat st;
  if (!path || stat(path, &st) != 0) {
    size = 0;
    return false;
  }
  size = static_cast<uint32_t>(st.st_size);
  return true;
}

bool PathTool::DeleteFileInDisk(const char* path) { return path && std::remove(path) == 0; }

// Walks the path from the left and makes one level at a time: "/a//b\c" tries "/a", "/a/b" and
// "/a/b/c". Both slashes separate and runs of them count as one. An empty path makes nothing and
// returns true.
bool PathTool::CreateDirectoryInDisk(const char* path) {
  if (!path) return false;
  const std::size_t length = std::strlen(path);
  if (length > kMaxPathChars) return false;
  std::string result;
  if (path[0] == '/') result = "/";
  std::size_t i = 0;
  while (i < length) {
    while (i < length && (path[i] == '/' || path[i] == '\\')) ++i;
    const std::size_t start = i;
    while (i < length && path[i] != '/' && path[i] != '\\') ++i;
    // Trailing separators leave an empty last component, which must not reach mkdir.
    if (i == start) break;
    result.append(path + start, i - start);
    // mkdir comes first and stat settles its failure, so a directory that exists already, or that
    // another thread makes at the same moment, counts as success.
    if (mkdir(result.c_str(), 0777) != 0) {
      struct stat st;
      if (stat(result.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    result.push_back('/');
  }
  return true;
}

std::vector<std::string> PathTool::SplitPath(const char* path) {
  std::vector<std::string> parts;
  if (!path) return parts;
  std::string text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  std::size_t i = 0;
  std::string first;
  for (const char* scheme : {"http://", "ftp://"}) {
    const std::size_t n = std::strlen(scheme);
    if (text.size() >= n && strncasecmp(text.c_str(), scheme, n) == 0) {
      first = text.substr(0, n);
      i = n;
      break;
    }
  }
  while (i < text.size()) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    if (end > i) {
      if (!first.empty()) {
        parts.push_back(first + text.substr(i, end - i));
        first.clear();
      } else {
        parts.push_back(text.substr(i, end - i));
      }
    }
    i = end + 1;
  }
  if (!first.empty()) parts.push_back(first);
  return parts;
}

// Rebuilt from the components, so repeated and trailing slashes vanish: "/a//b/c.txt" gives
// "/a/b", and "/a" gives "/".
std::string PathTool::GetParentPath(const char* path) {
  if (!path) return std::string();
  const std::vector<std::string> parts = SplitPath(path);
  // '\\' counts as '/' here too, so a path rooted with it stays rooted.
  std::string result = path[0] == '/' || path[0] == '\\' ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) result.push_back('/');
    result += parts[i];
  }
  return result;
}

bool PathTool::CopyFileToTarget(const void* data, uint32_t length, const char* target) {
  if (!IsFileExsit(target)) CreateDirectoryInDisk(GetParentPath(target).c_str());
  FILE* file = std::fopen(target, "wb");
  if (!file) {
    engine::Log("PathTool::CopyFileToTarget open tar_path failed:%s", target);
    return false;
  }
  // fwrite counts one item of length bytes, so a partial write yields 0. Zero bytes leave an empty
  // file and return false.
  const bool written = length > 0 && std::fwrite(data, length, 1, file) == 1;
  // Buffered bytes may reach the disk only at fclose, so its result decides as well.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) {
    engine::Log("PathTool::CopyFileToTarget Succeeded!!!  tar_path:%s", target);
    return true;
  }
  engine::Log("PathTool::CopyFileToTarget failed!!!  tar_path:%s", target);
  return false;
}

// Reads in 64 KiB chunks, so memory use does not grow with the file. The digest starts as zeros
// and is reset to them on failure; an empty file gives 32 zeros too, not the MD5 of no bytes.
std::string PathTool::GetFileMd5(const char* path) {
  unsigned char digest[16] = {};
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (file) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    unsigned char chunk[64 * 1024];
    std::size_t total = 0;
    std::size_t got;
    while (ok && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      ok = EVP_DigestUpdate(ctx, chunk, got) == 1;
      total += got;
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    ok = ok && !std::ferror(file);
    unsigned int digestLength = 0;
    if (!ok || total == 0 || EVP_DigestFinal_ex(ctx, digest, &digestLength) != 1) std::memset(digest, 0, sizeof digest);
    EVP_MD_CTX_free(ctx);
    std::fclose(file);
  }
  char text[33];
  MD52String(text, digest);
  return text;
}

PathHashInfo PathTool::GetPathHashInfo(const char* path) {
  PathHashInfo info;
  GetPathHashInfo(info, path);
  return info;
}

void PathTool::GetPathHashInfo(PathHashInfo& out, const char* path) {
  uint32_t words[3];
  content_internal::HashPathTriple(path, words);
  out.hash0 = words[0];
  out.hash1 = words[1];
  out.hash2 = words[2];
}
