/*
 * Implements the verbs of a command-line tool that builds, lists, reads, verifies and merges
 * SQLite content databases, and prints path hashes. Each verb checks its arguments, does its work
 * through Sqlite3Tool and PathTool, and returns the exit status: 0 for success, 1 for a failure, 2
 * for wrong usage. Existing databases are opened through OpenContentDb, which refuses other
 * formats, while the build verb makes new ones. Records are found by the three hash words of their
 * path, so the path text must be the same when a file is packed and when it is looked up.
 */
#include "PackVerbs.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Progress.h"
#include "content/Md5.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"

namespace pack {

// Looks at the whole argument list, so --help also works after other arguments, and a path spelled
// that way cannot be passed to a verb.
bool WantsHelp(const Args& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

namespace {

// Help that was asked for is normal output with status 0; the same text after a mistake goes to
// stderr with status 2.
int Usage(bool asked, const char* text) {
  std::fputs(text, asked ? stdout : stderr);
  return asked ? 0 : 2;
}


// The database that holds files whose path begins with letter.
std::string DatabaseNameFor(char letter) {
  // Only the first character counts, and its case matters: "script/a.lua" and "sound/b.wav" both
  // go to script.sldb, "maps/c.bin" goes to media.sldb, and a path beginning with 'S' goes to
  // S.sldb.
  switch (letter) {
    case 's': return "script.sldb";
    case 'e': return "effect.sldb";
    case 'u': return "ui.sldb";
    case 'w': return "wmap.sldb";
    case 'i': return "icon.sldb";
    case 'm': return "media.sldb";
    default: return std::string(1, letter) + ".sldb";
  }
}

struct SourceFile {
  std::string relative;
  std::string absolute;
  uint64_t size;
};

// Regular files only; links are not followed so a pack holds only what is
// inside the folder.
bool Collect(const std::string& root, const std::string& relative, std::vector<SourceFile>& out) {
  // relative is empty only for the top folder; testing for it keeps a leading slash out of the
  // stored paths, which would change their hashes and first letter.
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    std::fprintf(stderr, "gamecore-pack: cannot read folder %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string abs = root + "/" + rel;
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The recursive call stands on the left of && so that it runs even after an earlier failure.
      // One run then reports every unreadable folder it meets, and the result still ends up false.
      ok = Collect(root, rel, out) && ok;
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({rel, abs, static_cast<uint64_t>(st.st_size)});
    }
  }
  closedir(dir);
  return ok;
}

// Replaces the contents of bytes, so a caller can reuse one buffer for many files.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  char chunk[64 * 1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
  // be asked before the file is closed.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

std::string Md5Text(const void* data, std::size_t size) {
  unsigned char digest[16];
  MD5_buffer(digest, data, size);
  // 32 hex digits and the closing zero.
  char text[33];
  MD52String(text, digest);
  return text;
}

// Accepts whole numbers from 0 to 2147483647 and leaves value alone otherwise, so a default set by
// the caller survives. errno is cleared first because strtol sets it on overflow but does not
// reset it on success.
bool ParseInt(const std::string& text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || end == text.c_str() || *end || v < 0 || v > 0x7FFFFFFF) return false;
  value = static_cast<int>(v);
  return true;
}

// The merge callback receives only an amount, so the Progress object it should advance is kept
// here. It is set only while a merge runs.
Progress* g_progress = nullptr;
void AdvanceProgress(unsigned amount) {
  if (g_progress) g_progress->Advance(amount);
}

}  // namespace

void DbCloser::operator()(sqlite3* db) const { Sqlite3Tool::CloseDb(db); }

// The tool never renames a database it was asked to look at: unlike the
// client it checks the format and refuses, leaving the file alone.
DbHandle OpenContentDb(const std::string& path, bool writable) {
  if (!PathTool::IsFileExsit(path.c_str())) {
    std::fprintf(stderr, "gamecore-pack: %s does not exist\n", path.c_str());
    return nullptr;
  }
  sqlite3* raw = nullptr;
  // SQLITE_OPEN_CREATE is left out, so opening cannot make a new empty database.
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "gamecore-pack: cannot open %s\n", path.c_str());
    // SQLite usually hands back a connection even when opening fails, and it must be closed;
    // closing a null one does nothing.
    sqlite3_close(raw);
    return nullptr;
  }
  // The handle takes over the connection before the format check, so the refusal below closes it
  // as well.
  DbHandle db(raw);
  int version = 0;
  Sqlite3Tool::QueryDbVersionInfo(raw, version);
  if (version != Sqlite3Tool::kFormatVersion) {
    std::fprintf(stderr, "gamecore-pack: %s is not a content database of format %d (found %d)\n", path.c_str(),
                 Sqlite3Tool::kFormatVersion, version);
    return nullptr;
  }
  return db;
}

int HashVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack hash PATH...\n"
      "Prints, one line per path, the three path hash words (types 0, 1, 2) as\n"
      "8-digit lower-case hex, then the path. Paths are hashed as given: use the\n"
      "packed form (relative to the content root, forward slashes).\n";
  // An empty list counts as a mistake and returns 2; otherwise help was requested and the status
  // is 0.
  if (args.empty() || WantsHelp(args)) return Usage(!args.empty(), kHelp);
  for (const std::string& path : args) {
    const PathHashInfo info = PathTool::GetPathHashInfo(path.c_str());
    std::printf("%08x %08x %08x %s\n", info.hash0, info.hash1, info.hash2, path.c_str());
  }
  return 0;
}

// Works in two stages. The folder is listed, sorted and checked before any database is touched, so
// an unreadable folder or an oversized file leaves existing databases in place. Then the databases
// are written one after another, each in its own transaction; a failure rolls back the current
// one, but those already committed stay.
int BuildVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack build SRC OUT [--version N] [--no-compress] [--no-encipher]\n"
      "Packs every regular file under the folder SRC into content databases in\n"
      "the folder OUT, each file into the database of its path's first letter\n"
      "(script, effect, ui, wmap, icon, media.sldb for s, e, u, w, i, m;\n"
      "<letter>.sldb otherwise). Existing databases of those names are replaced.\n"
      "  --version N     pack version written into every record (default 1)\n"
      "  --no-compress   store bodies without deflating them\n"
      "  --no-encipher   store bodies without the content cipher\n"
      "The same folder always gives the same databases.\n";
  if (WantsHelp(args)) return Usage(true, kHelp);
  std::vector<std::string> positional;
  int version = 1;
  bool compress = true, encipher = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--version") {
      if (i + 1 >= args.size() || !ParseInt(args[i + 1], version)) return Usage(false, kHelp);
      ++i;
    } else if (args[i] == "--no-compress") {
      compress = false;
    } else if (args[i] == "--no-encipher") {
      encipher = false;
    } else if (args[i].rfind("--", 0) == 0) {
      // Unknown options are refused instead of being taken for folder names. The test is for a
      // prefix, so a single dash still counts as a folder.
      return Usage(false, kHelp);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage(false, kHelp);
  std::string source = positional[0];
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  const std::string out = positional[1];

  std::vector<SourceFile> files;
  if (!Collect(source, "", files)) return 1;
  // readdir gives names in no fixed order. Sorting makes the insertion order, and with it the
  // output, independent of the file system.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  // Holds pointers into files, so files must not grow or be sorted again from here on.
  std::map<char, std::vector<const SourceFile*>> byLetter;
  uint64_t totalBytes = 0;
  for (const SourceFile& f : files) {
    const char letter = f.relative[0];
    // Slot 0 too: the client looks up paths that begin with 'a' by their
    // eighth character, so an "a" database is only reached through "assets/".
    if (Sqlite3Tool::LetterSlot(letter) <= 0 || f.relative.find('/') == std::string::npos)
      std::fprintf(stderr, "gamecore-pack: warning: %s will not be found in a letter database by the client\n",
                   f.relative.c_str());
    // The largest value of a signed 32-bit length.
    if (f.size > 0x7FFFFFFF) {
      std::fprintf(stderr, "gamecore-pack: %s is too large for a record\n", f.relative.c_str());
      return 1;
    }
    byLetter[letter].push_back(&f);
    totalBytes += f.size;
  }
  if (!PathTool::CreateDirectoryInDisk(out.c_str())) {
    std::fprintf(stderr, "gamecore-pack: cannot create %s\n", out.c_str());
    return 1;
  }

  Progress progress("packing", totalBytes);
  std::string bytes;
  for (const auto& group : byLetter) {
    const std::string dbPath = out + "/" + DatabaseNameFor(group.first);
    // Starts from an empty database, so records of files that have since left the source folder do
    // not linger.
    std::remove(dbPath.c_str());
    DbHandle db(Sqlite3Tool::CreateDb(dbPath.c_str()));
    // One transaction per database spares SQLite a commit for every file and lets a failure undo
    // the whole group.
    if (!db || !Sqlite3Tool::BeginTransition(db.get())) {
      std::fprintf(stderr, "gamecore-pack: cannot create %s\n", dbPath.c_str());
      return 1;
    }
    for (const SourceFile* f : group.second) {
      if (!ReadWholeFile(f->absolute, bytes)) {
        std::fprintf(stderr, "gamecore-pack: cannot read %s\n", f->absolute.c_str());
        Sqlite3Tool::RollbackTransition(db.get());
        return 1;
      }
      DbFileInfo info;
      // The hash and the stored name both come from the relative path, so the same folder packs
      // alike wherever it lies; the verify verb compares the two.
      info.SetHashInfo(PathTool::GetPathHashInfo(f->relative.c_str()));
      info.version = version;
      info.file_name = f->relative;
      // The digest is taken from the plain bytes, before deflating and enciphering, so it can be
      // checked against the decoded content.
      info.file_md5 = Md5Text(bytes.data(), bytes.size());
      // An empty body reads as "not found", so an empty file always gets a
      // (non-empty) zlib stream.
      const bool zip = compress || bytes.empty();
      if (!Sqlite3Tool::ReplaceFileInfoToDb(db.get(), info, bytes.data(), static_cast<unsigned>(bytes.size()), zip,
                                            encipher)) {
        std::fprintf(stderr, "gamecore-pack: cannot store %s\n", f->relative.c_str());
        Sqlite3Tool::RollbackTransition(db.get());
        return 1;
      }
      // Advances by the size noted while listing, so the steps add up to totalBytes even if a file
      // has changed since.
      progress.Advance(f->size);
    }
    if (!Sqlite3Tool::CommitTransition(db.get())) {
      std::fprintf(stderr, "gamecore-pack: cannot write %s\n", dbPath.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "gamecore-pack: packed %zu files into %zu databases in %s\n", files.size(), byLetter.size(),
               out.c_str());
  return 0;
}

int ListVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack list DB\n"
      "Prints one line per record: the three hash words, version, zip and\n"
      "cipher flags, stored and full lengths, MD5 and path.\n";
  // Reached both for a wrong count and for help; the second WantsHelp call decides which of the
  // two it was.
  if (args.size() != 1 || WantsHelp(args)) return Usage(WantsHelp(args), kHelp);
  DbHandle db = OpenContentDb(args[0], false);
  if (!db) return 1;
  // Prints the stored fields as they are and decodes nothing, so damaged content does not show up
  // here; the verify verb finds it.
  for (const DbFileInfo& r : Sqlite3Tool::CacheFileList(db.get()))
    std::printf("%08x %08x %08x v%d zip=%d crypt=%d %d/%d %s %s\n", r.hash0, r.hash1, r.hash2, r.version, r.zip_flag,
                r.crypto_flag, r.data_len, r.unzip_len, r.file_md5.c_str(), r.file_name.c_str());
  return 0;
}

int CatVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack cat DB PATH\n"
      "Writes the decoded bytes of the file stored under PATH to standard output.\n";
  if (args.size() != 2 || WantsHelp(args)) return Usage(WantsHelp(args), kHelp);
  DbHandle db = OpenContentDb(args[0], false);
  if (!db) return 1;
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // On success data holds an array that this function has to free with delete[].
  if (!Sqlite3Tool::QueryFileResFromDb(db.get(), PathTool::GetPathHashInfo(args[1].c_str()), data, size, "rb")) {
    std::fprintf(stderr, "gamecore-pack: %s: no readable record for %s\n", args[0].c_str(), args[1].c_str());
    return 1;
  }
  // fwrite of zero bytes returns 0, which would look like a failure, so an empty file is accepted
  // beforehand.
  const bool written = size == 0 || std::fwrite(data, size, 1, stdout) == 1;
  delete[] data;
  // Output may still sit in the buffer; flushing here lets a full disk or a closed pipe show up in
  // the exit status.
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// Runs the checks for each record in a fixed order and reports only the first that fails. Later
// checks rely on earlier ones: the full length and the MD5 need the decoded bytes. A bad record
// does not stop the run.
int VerifyVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack verify DB\n"
      "Decodes every record and checks its hash words against its path, its\n"
      "stored and full lengths and its MD5. Lists each bad record and exits\n"
      "with status 1 when there is one.\n";
  if (args.size() != 1 || WantsHelp(args)) return Usage(WantsHelp(args), kHelp);
  DbHandle db = OpenContentDb(args[0], false);
  if (!db) return 1;
  sqlite3_stmt* lengthQuery = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "select length(content) from file_info where hash0 = ? and hash1 = ? and hash2 = ?", -1,
                         &lengthQuery, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "gamecore-pack: %s: %s\n", args[0].c_str(), sqlite3_errmsg(db.get()));
    return 1;
  }
  const std::vector<DbFileInfo> records = Sqlite3Tool::CacheFileList(db.get());
  Progress progress("verifying", records.size());
  int bad = 0;
  for (const DbFileInfo& r : records) {
    std::string problem;
    const PathHashInfo hashes = r.HashInfo();
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(lengthQuery);
    // The hash words are bound as signed 32-bit numbers, so ffffffff is looked up as -1. Binding
    // them as unsigned 64-bit values would miss words with the top bit set.
    sqlite3_bind_int(lengthQuery, 1, static_cast<int32_t>(r.hash0));
    sqlite3_bind_int(lengthQuery, 2, static_cast<int32_t>(r.hash1));
    sqlite3_bind_int(lengthQuery, 3, static_cast<int32_t>(r.hash2));
    // -1 stands for no row found, so a real stored length, which is 0 or more, cannot be confused
    // with it.
    const int stored = sqlite3_step(lengthQuery) == SQLITE_ROW ? sqlite3_column_int(lengthQuery, 0) : -1;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (hashes != PathTool::GetPathHashInfo(r.file_name.c_str())) {
      problem = "hash words do not match the path";
    } else if (stored != r.data_len) {
      problem = "data_len " + std::to_string(r.data_len) + " but " + std::to_string(stored) + " bytes stored";
    } else if (!Sqlite3Tool::QueryFileResFromDb(db.get(), hashes, data, size, "rb")) {
      problem = "content does not decode";
    } else if (size != static_cast<unsigned long>(r.unzip_len)) {
      problem = "decodes to " + std::to_string(size) + " bytes, unzip_len " + std::to_string(r.unzip_len);
    } else if (Md5Text(data, size) != r.file_md5) {
      problem = "MD5 " + Md5Text(data, size) + " does not match " + r.file_md5;
    }
    // data is still null when an earlier check failed, and delete[] accepts that.
    delete[] data;
    if (!problem.empty()) {
      ++bad;
      std::printf("BAD %s: %s\n", r.file_name.c_str(), problem.c_str());
    }
    progress.Advance(1);
  }
  // The statement has to go before the connection closes, since SQLite will not fully close one
  // that still has open statements.
  sqlite3_finalize(lengthQuery);
  std::printf("%zu records, %d bad\n", records.size(), bad);
  return bad ? 1 : 0;
}

// Only the target is opened for writing. Both databases must pass the format check before anything
// is copied, so a wrong file of either kind leaves the target unchanged.
int MergeVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack merge TARGET PATCH [--version-check]\n"
      "Copies every record of the database PATCH into the database TARGET,\n"
      "encoded bytes unchanged, replacing records with the same path.\n"
      "  --version-check  keep a TARGET record whose version is the same as or\n"
      "                   newer than the patch's\n"
      "A failed merge keeps the records merged before the failure.\n";
  if (WantsHelp(args)) return Usage(true, kHelp);
  std::vector<std::string> positional;
  bool versionCheck = false;
  for (const std::string& a : args) {
    if (a == "--version-check") versionCheck = true;
    else if (a.rfind("--", 0) == 0) return Usage(false, kHelp);
    else positional.push_back(a);
  }
  if (positional.size() != 2) return Usage(false, kHelp);
  DbHandle target = OpenContentDb(positional[0], true);
  DbHandle patch = OpenContentDb(positional[1], false);
  if (!target || !patch) return 1;
  uint64_t total = 0;
  // The total is in stored bytes. The cast to 32 bits keeps a negative length from becoming a huge
  // 64-bit number: -1 adds 4294967295 instead of wrapping the sum.
  for (const DbFileInfo& r : Sqlite3Tool::CacheFileList(patch.get())) total += static_cast<uint32_t>(r.data_len);
  bool ok;
  {
    Progress progress("merging", total);
    g_progress = &progress;
    ok = Sqlite3Tool::MergePatchDb(target.get(), patch.get(), versionCheck, &AdvanceProgress);
    // Cleared before progress goes out of scope, so the global never points at a destroyed object.
    g_progress = nullptr;
  }
  if (!ok) {
    std::fprintf(stderr, "gamecore-pack: merge into %s failed; records merged before the failure stay\n",
                 positional[0].c_str());
    return 1;
  }
  return 0;
}

}  // namespace pack
