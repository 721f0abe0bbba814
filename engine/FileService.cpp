/*
 * Reads whole files into memory from a zip package, a package folder or the file system, and does
 * the basic folder and write work on disk. The form of the path picks the route: a leading slash
 * means the file system, anything else is a name inside the package. getFileData1 adds the
 * resource directory first, or hands the name to a database source when that mode is on.
 * setPackagePath has to succeed before package names resolve. Zip reads share one handle and are
 * serialised by archiveMutex, while pathMutex guards the storage folders.
 */
#include "engine/FileService.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "engine/FileService_internal.h"
#include "engine/Log.h"

namespace engine {
namespace {

// Larger entries are refused rather than attempted: no game file comes near it,
// and a damaged header must not turn into a giant allocation.
constexpr unsigned long long kMaxFileBytes = 1ull << 30;
// nftw keeps at most this many directory handles open while walking.
constexpr int kMaxOpenDirHandles = 16;

// Exactly one character counts as text mode: "r" does, while "rb", an empty string and null do
// not.
bool IsTextMode(const char* mode) { return mode && mode[0] != '\0' && mode[1] == '\0'; }

// A package name with a ".." component would leave the package (folder form)
// or reach entries outside the resource folder.
bool ClimbsOut(const char* name) {
  const char* p = name;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Only a whole component matches: "a/../b" and a trailing ".." are caught, while "..a/b" and
    // "a..b" pass.
    if (len == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

std::string WithSlash(std::string folder) {
  // An empty string stays empty instead of becoming "/", since empty means "not set" for the
  // storage paths and "no prefix" for the resource directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Allocates size bytes (+1 zero byte in text mode); null when memory runs out.
unsigned char* AllocateFileBuffer(unsigned long long size, bool textMode) {
  // For an empty binary file this is a zero-length array, which is still not null, so callers can
  // tell an empty file from a failed read.
  auto* buffer = new (std::nothrow) unsigned char[size + (textMode ? 1 : 0)];
  if (buffer && textMode) buffer[size] = 0;
  return buffer;
}

unsigned char* ReadFromFileSystem(const char* path, bool textMode, unsigned long* size) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  struct stat info;
  unsigned char* buffer = nullptr;
  // The size is taken from the open handle, so it belongs to the file being read even if the path
  // is replaced meanwhile. Folders, pipes and devices are turned away because their size does not
  // tell how much to read.
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= kMaxFileBytes) {
    auto length = static_cast<unsigned long long>(info.st_size);
    buffer = AllocateFileBuffer(length, textMode);
    // A file that shrinks after fstat gives a short read and counts as a failure; a partly filled
    // buffer is never returned.
    if (buffer && std::fread(buffer, 1, length, file) != length) {
      delete[] buffer;
      buffer = nullptr;
    }
    if (buffer) *size = static_cast<unsigned long>(length);
  }
  std::fclose(file);
  return buffer;
}

// Creates an absolute folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // FTW_DP marks a folder whose contents were already visited, which is when rmdir can work. A
  // non-zero result makes nftw stop, so the first failure ends the whole removal.
  int result = (type == FTW_DP || type == FTW_D) ? rmdir(path) : unlink(path);
  if (result != 0) Log("FileService: cannot remove %s (%s)", path, std::strerror(errno));
  return result;
}

}  // namespace

struct FileService::Impl {
  // Two buffers let a caller hold two resolved paths at once. Each is overwritten by the next call
  // with the same choice, so such calls must not overlap between threads.
  std::string scratch[2];
  std::string resourceDirectory = "assets/";
  std::string packagePath;
  std::string packageFolder;  // set when the package is a folder, with '/'
  unzFile archive = nullptr;
  std::unordered_map<std::string, unz64_file_pos> entries;
  // The archive keeps one current entry, so reads through it take turns.
  mutable std::mutex archiveMutex;

  std::string hostDataFolder = detail::DefaultHostDataFolder();
  std::string writablePath;
  std::string externalStoragePath;
  mutable std::mutex pathMutex;

  std::atomic<bool> inSqlite{false};
  // Borrowed: the source has to stay alive while it is registered and while a read through it is
  // running.
  std::atomic<IDatabaseFileSource*> source{nullptr};
  std::atomic<bool> popupNotify{true};

  // The index goes together with the handle, because its positions are meaningful only in the
  // archive they were read from. setPackagePath calls this with archiveMutex held.
  void closeArchive() {
    if (archive) unzClose(archive);
    archive = nullptr;
    entries.clear();
  }

  bool openArchive(const std::string& path) {
    archive = unzOpen64(path.c_str());
    if (!archive) return false;
    // Index the central directory once so that each read seeks straight to
    // its entry instead of scanning the whole archive.
    char name[1024];
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
      unz_file_info64 info;
      if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
      // A name that does not fit with its terminator is left without one, so it cannot be used as
      // a key; the longest indexed name has 1023 bytes. Skipped entries are simply not found
      // later.
      if (info.size_filename >= sizeof name) continue;
      unz64_file_pos position;
      // emplace keeps the first position when an archive lists the same name twice.
      if (unzGetFilePos64(archive, &position) == UNZ_OK) entries.emplace(name, position);
    }
    return true;
  }

  unsigned char* readFromArchive(const char* name, bool textMode, unsigned long* size) {
    // Held for the whole read, since another seek in between would move the current entry, and
    // setPackagePath could close the handle.
    std::lock_guard<std::mutex> lock(archiveMutex);
    auto it = entries.find(name);
    if (!archive || it == entries.end()) return nullptr;
    if (unzGoToFilePos64(archive, &it->second) != UNZ_OK) return nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return nullptr;
    if (info.uncompressed_size > kMaxFileBytes) {
      Log("FileService: package entry %s is too large (%llu bytes)", name,
          static_cast<unsigned long long>(info.uncompressed_size));
      return nullptr;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) return nullptr;
    unsigned long long length = info.uncompressed_size;
    unsigned char* buffer = AllocateFileBuffer(length, textMode);
    unsigned long long done = 0;
    // One call may return fewer bytes than asked, so the loop goes on until the length from the
    // entry header is reached. A result of zero or below ends it early and leaves done short,
    // which the check after closing detects.
    while (buffer && done < length) {
      unsigned chunk = static_cast<unsigned>(std::min<unsigned long long>(length - done, 1u << 30));
      int got = unzReadCurrentFile(archive, buffer + done, chunk);
      if (got <= 0) break;
      done += static_cast<unsigned long long>(got);
    }
    // Closing checks the entry's CRC once everything has been read.
    int closed = unzCloseCurrentFile(archive);
    // A failed allocation, a short read and a CRC mismatch all end here; delete[] accepts the null
    // buffer of the first case.
    if (!buffer || done != length || closed != UNZ_OK) {
      Log("FileService: package entry %s is damaged", name);
      delete[] buffer;
      return nullptr;
    }
    *size = static_cast<unsigned long>(length);
    return buffer;
  }

  bool archiveHas(const std::string& name) const {
    std::lock_guard<std::mutex> lock(archiveMutex);
    return entries.count(name) != 0;
  }
};

FileService* FileService::sharedFileService() {
  // Built on first use and destroyed at process exit, where the destructor closes the archive.
  static FileService instance;
  return &instance;
}

FileService::FileService() : m_impl(new Impl) {}

FileService::~FileService() {
  m_impl->closeArchive();
  delete m_impl;
}

// The caller owns the result and frees it with delete[]. The reported size leaves out the extra
// zero byte of text mode, so a 10 byte file read with "r" reports 10 in an 11 byte buffer. On
// failure the result is null and the size 0.
unsigned char* FileService::getFileData(const char* path, const char* mode, unsigned long* size) {
  unsigned long ignored = 0;
  if (!size) size = &ignored;
  *size = 0;
  if (!path || !*path) return nullptr;
  bool textMode = IsTextMode(mode);
  unsigned char* data = nullptr;
  // Absolute paths skip the ".." test, which only guards names inside the package.
  if (path[0] == '/') {
    data = ReadFromFileSystem(path, textMode, size);
  } else if (ClimbsOut(path)) {
    Log("FileService: refused %s, it climbs out of the package", path);
    return nullptr;
  } else if (m_impl->archive) {
    data = m_impl->readFromArchive(path, textMode, size);
  } else if (!m_impl->packageFolder.empty()) {
    data = ReadFromFileSystem((m_impl->packageFolder + path).c_str(), textMode, size);
  }
  if (!data && m_impl->popupNotify.load()) Log("Get data from file(%s) failed!", path);
  return data;
}

unsigned char* FileService::getFileData1(const char* name, const char* mode, unsigned long* size,
                                         bool scratchChoice) {
  if (size) *size = 0;
  if (!name) return nullptr;
  if (m_impl->inSqlite.load()) {
    // Loaded once, so the null test and the call use the same pointer. The source gets the bare
    // name without the resource directory, and its answer is final: null does not fall back to
    // files. With the mode on but no source set, the normal path is used.
    if (IDatabaseFileSource* source = m_impl->source.load()) {
      unsigned long ignored = 0;
      return source->getFileDataFromDB(name, size ? size : &ignored, mode, scratchChoice);
    }
  }
  const std::string& full = fullPathForFilename(name, scratchChoice);
  return getFileData(full.c_str(), mode, size);
}

const std::string& FileService::fullPathForFilename(const char* name, bool scratchChoice) {
  std::string& out = m_impl->scratch[scratchChoice ? 0 : 1];
  if (!name) {
    // The empty path makes getFileData return null without logging.
    out.clear();
  } else if (name[0] == '/') {
    out.assign(name);
  } else {
    // With the default directory "ui/a.png" becomes "assets/ui/a.png", which is a package name as
    // it has no leading slash.
    out.assign(m_impl->resourceDirectory);
    out.append(name);
  }
  return out;
}

void FileService::useSqlite(bool on) { m_impl->inSqlite.store(on); }
bool FileService::isInSqlite() const { return m_impl->inSqlite.load(); }
void FileService::setDatabaseSource(IDatabaseFileSource* source) { m_impl->source.store(source); }

bool FileService::setPackagePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->archiveMutex);
  // The old package is dropped before the new path is checked, so after a failure no package is
  // set. The lock makes this wait for a zip read in progress.
  m_impl->closeArchive();
  m_impl->packageFolder.clear();
  m_impl->packagePath.clear();
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    Log("FileService: no application package at %s", path.c_str());
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    m_impl->packageFolder = WithSlash(path);
  } else if (!m_impl->openArchive(path)) {
    Log("FileService: %s is not a readable zip package", path.c_str());
    return false;
  }
  m_impl->packagePath = path;
  return true;
}

const std::string& FileService::getPackagePath() const { return m_impl->packagePath; }

void FileService::setResourceDirectory(const std::string& directory) {
  m_impl->resourceDirectory = WithSlash(directory);
}

const std::string& FileService::getResourceDirectory() const { return m_impl->resourceDirectory; }

// Returned by value, so the caller's copy does not change when a setter runs later. A path that
// was set is returned without being created; only the default folder is made, and its path comes
// back even when creating it fails.
std::string FileService::getWritablePath() const {
  std::lock_guard<std::mutex> lock(m_impl->pathMutex);
  if (!m_impl->writablePath.empty()) return m_impl->writablePath;
  std::string folder = m_impl->hostDataFolder + "writable/";
  MakeFolders(folder);
  return folder;
}

std::string FileService::getExternalStoragePath() const {
  std::lock_guard<std::mutex> lock(m_impl->pathMutex);
  if (!m_impl->externalStoragePath.empty()) return m_impl->externalStoragePath;
  std::string folder = m_impl->hostDataFolder + "external/";
  MakeFolders(folder);
  return folder;
}

void FileService::setWritablePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->pathMutex);
  m_impl->writablePath = WithSlash(path);
}

void FileService::setExternalStoragePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->pathMutex);
  m_impl->externalStoragePath = WithSlash(path);
}

void FileService::setHostDataFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_impl->pathMutex);
  // Moves only the default folders; a path given to setWritablePath or setExternalStoragePath
  // still wins.
  m_impl->hostDataFolder = folder.empty() ? detail::DefaultHostDataFolder() : WithSlash(folder);
}

bool FileService::isFileExist(const std::string& path) const {
  if (path.empty()) return false;
  struct stat info;
  if (path[0] == '/') return stat(path.c_str(), &info) == 0;
  if (ClimbsOut(path.c_str())) return false;
  // An archive matches exact entry names, whereas the stat calls here also accept folders.
  if (m_impl->archive) return m_impl->archiveHas(path);
  if (!m_impl->packageFolder.empty()) return stat((m_impl->packageFolder + path).c_str(), &info) == 0;
  return false;
}

bool FileService::isDirectoryExist(const std::string& path) const {
  struct stat info;
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileService::createDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    Log("FileService: createDirectory needs a file-system path, not \"%s\"", path.c_str());
    return false;
  }
  return MakeFolders(path);
}

namespace {

bool MakeFolders(const std::string& path) {
  std::string partial;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    partial.assign(path, 0, end);
    // For "/a/b/" this makes "/a", then "/a/b", and skips the empty part after the last slash, as
    // it does for doubled slashes. EEXIST is normal for parents that are already there.
    if (end > start && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      Log("FileService: cannot create %s (%s)", partial.c_str(), std::strerror(errno));
      return false;
    }
    start = end + 1;
  }
  struct stat info;
  // EEXIST is also reported when a plain file has the name, so the final word is whether a folder
  // really stands there.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool FileService::removeDirectory(const std::string& path) {
  // Trailing slashes go first: "/tmp/x//" becomes "/tmp/x", and "///" becomes "/" and is refused.
  // With a slash left on, a link would resolve to the folder it points to instead of being removed
  // itself.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder[0] != '/' || folder == "/") {
    Log("FileService: refused to remove \"%s\"", path.c_str());
    return false;
  }
  if (!isDirectoryExist(folder)) return false;
  // Depth first, and links are removed as links: nothing outside the folder is touched.
  return nftw(folder.c_str(), RemoveEntry, kMaxOpenDirHandles, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileService::writeBytesToFile(const unsigned char* bytes, unsigned long size, const std::string& path) {
  if (path.empty() || path[0] != '/' || (!bytes && size > 0)) {
    Log("FileService: cannot write \"%s\"", path.c_str());
    return false;
  }
  // "wb" empties an existing file at once, so a failed write leaves the old content lost. Parent
  // folders must already exist.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    Log("FileService: cannot open %s for writing (%s)", path.c_str(), std::strerror(errno));
    return false;
  }
  // Size 0 creates an empty file, and bytes may then be null. The result is stored rather than
  // returned so that the file is closed on failure too.
  bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  // A full disk often shows only when the buffered bytes are flushed.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Log("FileService: writing %s failed", path.c_str());
    return false;
  }
  return true;
}

// Silences only the failed-read message in getFileData; other messages are still logged.
void FileService::setPopupNotify(bool on) { m_impl->popupNotify.store(on); }
bool FileService::isPopupNotify() const { return m_impl->popupNotify.load(); }

}  // namespace engine
