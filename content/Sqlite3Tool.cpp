/*
 * Keeps content files as rows of an SQLite table, keyed by three path hashes, and merges patch
 * databases into it. A stored body may be deflated and then enciphered; reading deciphers first
 * and inflates after, guided by the flags in the row. Opening an existing database checks its
 * format number before the handle is given out. Merges copy bodies in their stored form together
 * with their flags, so nothing is decoded on the way. The caller owns each returned handle and
 * ends it with CloseDb.
 */
#include "content/Sqlite3Tool.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "content/ContentKey.h"
#include "content/CryptoTool.h"
#include "content/PathTool.h"
#include "engine/Log.h"

namespace {

// The unique index over the three hashes is what makes the later "replace into" overwrite a file's
// row instead of adding a second one. The %d takes the format number.
constexpr char kCreateScript[] =
    "create table file_info(hash0 integer,hash1 integer,hash2 integer,version integer,file_name char(256),"
    "file_md5 char(33),data_type integer,content blob,data_len integer,zip_flag integer,unzip_len integer,"
    "crypto_flag integer,ctl_flag integer);\n"
    "\tCREATE UNIQUE INDEX hash_info ON file_info(hash0 ASC, hash1 ASC, hash2 ASC);\n"
    "\tcreate table own_version(version integer);\n"
    "\tinsert into own_version(version) values(%d);";
// QueryFileResFromDb reads these columns by position, 0 to 3; a change of order must be made there
// too.
constexpr char kSelectContent[] =
    "select content, zip_flag, unzip_len, crypto_flag  from file_info where hash0 = ? and hash1 = ? and hash2 = ?";
constexpr char kSelectVersion[] = "select version, file_md5 from file_info where hash0 = ? and hash1 = ? and hash2 = ?";
// The order of the names fixes the bind positions 1 to 13 in StoreRecord.
constexpr char kReplace[] =
    "replace into file_info( hash0, hash1, hash2, content, data_len, version, file_name, file_md5, data_type, "
    "zip_flag, unzip_len, crypto_flag, ctl_flag) values(?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr char kDelete[] = "delete from file_info where hash0 = ? and hash1 = ? and hash2 = ?";
// Same column order as the replace statement, but result columns count from 0: content is
// parameter 4 there and column 3 here.
constexpr char kSelectMerge[] =
    "select hash0, hash1, hash2, content, data_len, version, file_name, file_md5, data_type, zip_flag, unzip_len, "
    "crypto_flag, ctl_flag from file_info";
// Leaves out content, so a listing does not fetch the bodies; the columns after the hashes
// therefore have other positions than in the merge query.
constexpr char kSelectList[] =
    "select hash0, hash1, hash2, version, file_name, file_md5, data_type, data_len, zip_flag, unzip_len, "
    "crypto_flag, ctl_flag from file_info";
// Holds for one connection, not for the file, so each way of opening runs it again. SQLite then
// goes on without waiting for the disk to confirm its writes.
constexpr char kPragma[] = "PRAGMA synchronous = OFF; ";

// Deflate cannot expand beyond about 1032:1, so an unzip_len above that for
// the stored bytes is a lie; refusing it keeps a damaged record from asking
// for gigabytes.
constexpr unsigned long kMaxInflateRatio = 1032;
// No game file comes near this; it also keeps zlib's 32-bit counters exact.
constexpr unsigned long kMaxRecordBytes = 1ul << 30;
// Deciphering goes through this window on the stack so a read needs no
// second heap buffer; a multiple of 4 keeps the cipher's words aligned.
constexpr unsigned kDecipherWindow = 16 * 1024;
// The merge's copy buffer starts here and grows to the largest record.
constexpr std::size_t kMergeBufferBytes = 0x100000;
// The store's deflate buffer never shrinks below this, so tiny files that do
// not compress still have room for the zlib framing.
constexpr unsigned kMinZipBuffer = 1024;

// Owns one prepared statement and finalizes it at scope end. A null database or a failed prepare
// leaves it null, so callers test it before binding. Copying is barred because two owners would
// finalize the same statement twice.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
      engine::Log("sqlite prepare failed: %s", sqlite3_errmsg(db));
      sqlite3_finalize(m_stmt);
      m_stmt = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return m_stmt != nullptr; }
  sqlite3_stmt* get() const { return m_stmt; }
  // The three words go in as signed 32-bit integers, the same bits, as every
  // writer of these databases does.
  void BindHash(int first, const PathHashInfo& info) {
    sqlite3_bind_int(m_stmt, first, static_cast<int32_t>(info.hash0));
    sqlite3_bind_int(m_stmt, first + 1, static_cast<int32_t>(info.hash1));
    sqlite3_bind_int(m_stmt, first + 2, static_cast<int32_t>(info.hash2));
  }
  int Step() { return sqlite3_step(m_stmt); }
  // Undoes the signed binding of BindHash: the hash 0xFFFFFFFF is stored as -1 and comes back here
  // as 0xFFFFFFFF.
  uint32_t Word(int column) const { return static_cast<uint32_t>(sqlite3_column_int(m_stmt, column)); }
  int Int(int column) const { return sqlite3_column_int(m_stmt, column); }
  std::string Text(int column) const {
    // The text is fetched before its byte count because the fetch may convert the value and so
    // change its length. The result is a copy, since SQLite's pointer dies at the next step; null
    // becomes an empty string.
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, column))
                : std::string();
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

// FULLMUTEX makes SQLite serialize the calls on the connection, so threads may share the handle.
sqlite3* OpenHandle(const char* path, int flags) {
  sqlite3* db = nullptr;
  flags |= SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE;
  if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
    engine::Log("open fail %s", path);
    // SQLite usually hands out a handle even when opening fails, and it must still be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Exactly one character means text: "r" does, while "rb", an empty mode and null do not.
bool IsTextMode(const char* mode) { return mode && mode[0] && !mode[1]; }

// In text mode one more byte holds a terminating zero, which the reported size leaves out. The
// buffer comes from new[], so its owner frees it with delete[].
unsigned char* NewResult(unsigned long size, bool textMode) {
  unsigned char* buffer = new (std::nothrow) unsigned char[size + (textMode ? 1 : 0)];
  if (buffer && textMode) buffer[size] = 0;
  return buffer;
}

// Inflates exactly expected bytes from content (deciphering it on the way
// when enciphered). False unless the stream ends exactly there.
bool InflateRecord(const unsigned char* content, unsigned long contentLength, bool enciphered, unsigned char* out,
                   unsigned long expected) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;
  // The one decipher object lives through the whole loop, and the pieces must pass through it in
  // stored order.
  WowDecipherStream decipher(GetContentKey());
  unsigned char window[kDecipherWindow];
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(expected);
  unsigned long fed = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.avail_in == 0) {
      if (fed == contentLength) break;  // stream truncated
      // A body of 40000 bytes is fed as 16384, 16384 and 7232 bytes. A new piece is taken only
      // once zlib has used up the last one, because the window is overwritten.
      const unsigned piece = static_cast<unsigned>(std::min<unsigned long>(kDecipherWindow, contentLength - fed));
      if (enciphered) {
        // The source is SQLite's own memory and must not be altered, so deciphered bytes go to the
        // window; plain bytes are fed straight from the blob.
        decipher.Process(content + fed, window, piece);
        zs.next_in = window;
      } else {
        zs.next_in = const_cast<unsigned char*>(content + fed);
      }
      zs.avail_in = piece;
      fed += piece;
    }
    rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR here means the output is full and the stream wants more.
  }
  // Both tests are needed: a stream may end properly and yet give fewer bytes than the row
  // promised.
  const bool ok = rc == Z_STREAM_END && zs.total_out == expected;
  inflateEnd(&zs);
  return ok;
}

}  // namespace

// Deflates at level 1, the fastest, into a fixed buffer. Returns 0 on success, otherwise a zlib
// code or -1, with outLength left at 0. A result that does not fit is a failure, which
// ReplaceFileInfoToDb uses to decide against compression.
int ZipFunc(const unsigned char* source, unsigned long sourceLength, unsigned char* destination,
            unsigned long capacity, unsigned long* outLength) {
  *outLength = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = deflateInit(&zs, 1);
  if (rc != Z_OK) return rc;
  zs.next_in = const_cast<unsigned char*>(source);
  zs.avail_in = static_cast<uInt>(sourceLength);
  zs.next_out = destination;
  zs.avail_out = static_cast<uInt>(capacity);
  rc = deflate(&zs, Z_NO_FLUSH);
  // Input left over means the destination filled up before everything was read.
  if (rc != Z_OK || zs.avail_in != 0) {
    deflateEnd(&zs);
    return -1;
  }
  rc = deflate(&zs, Z_FINISH);
  const unsigned long produced = zs.total_out;
  deflateEnd(&zs);
  // Z_OK from a finishing call means that output is still pending. As Z_OK is 0, it would look
  // like success to the caller, so it becomes Z_BUF_ERROR.
  if (rc != Z_STREAM_END) return rc == Z_OK ? Z_BUF_ERROR : rc;
  *outLength = produced;
  return 0;
}

// Inflates a whole stream in one call. Unlike InflateRecord it takes capacity as an upper limit: a
// shorter result succeeds and outLength tells its size.
int UnZipFunc(const unsigned char* source, unsigned long sourceLength, unsigned char* destination,
              unsigned long capacity, unsigned long* outLength) {
  *outLength = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return rc;
  zs.next_in = const_cast<unsigned char*>(source);
  zs.avail_in = static_cast<uInt>(sourceLength);
  zs.next_out = destination;
  zs.avail_out = static_cast<uInt>(capacity);
  rc = inflate(&zs, Z_FINISH);
  const unsigned long produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return rc == Z_OK ? Z_BUF_ERROR : rc;
  *outLength = produced;
  return 0;
}

// Returns null for a missing file, a failed open or a format mismatch. EnsureDbStatus has closed
// the handle whenever it returns false, so it must not be closed again here. Even a read-only open
// can lead to the file being renamed.
sqlite3* Sqlite3Tool::OpenDb(const char* path, bool writable) {
  if (!PathTool::IsFileExsit(path)) return nullptr;
  sqlite3* db = OpenHandle(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  if (!db || !EnsureDbStatus(db, path)) return nullptr;
  ExcuteQueryNoResult(db, kPragma);
  return db;
}

// Creates a database only where no file exists. If the existing one is set aside for its format,
// this call still returns null; once the rename has worked, the next call finds the path free and
// creates a new database.
sqlite3* Sqlite3Tool::OpenOrCreateDb(const char* path) {
  if (PathTool::IsFileExsit(path)) {
    sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE);
    if (!db || !EnsureDbStatus(db, path)) return nullptr;
    ExcuteQueryNoResult(db, kPragma);
    return db;
  }
  return CreateDb(path);
}

sqlite3* Sqlite3Tool::CreateDb(const char* path) {
  // SQLite creates the database file but not its folders. A bare file name has an empty parent and
  // needs none.
  const std::string parent = PathTool::GetParentPath(path);
  if (!parent.empty()) PathTool::CreateDirectoryInDisk(parent.c_str());
  sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return nullptr;
  CreateBasicDbInfo(db);
  ExcuteQueryNoResult(db, kPragma);
  return db;
}

// True leaves db open; false means it has been closed. If the version cannot be read for a reason
// other than a lock, version stays 0 and is compared like any other number.
bool Sqlite3Tool::EnsureDbStatus(sqlite3* db, const char* path) {
  int version = 0;
  if (!QueryDbVersionInfo(db, version)) {
    // A lock held elsewhere says nothing about the format: leave the file be.
    const int rc = sqlite3_errcode(db) & 0xFF;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      engine::Log("content database %s is locked, not opened", path);
      CloseDb(db);
      return false;
    }
  }
  if (version == kFormatVersion) return true;
  engine::Log("content database %s has format %d, set aside", path, version);
  // Closed before the rename, so this connection does not hold the file while its name changes.
  CloseDb(db);
  if (PathTool::IsFileExsit(path)) {
    const std::string old = std::string(path) + ".old";
    if (std::rename(path, old.c_str()) != 0) engine::Log("rename %s to %s failed", path, old.c_str());
  }
  return false;
}

bool Sqlite3Tool::CreateBasicDbInfo(sqlite3* db) {
  // An int prints as at most 11 characters, so the 16 spare bytes are enough for the format
  // number.
  char script[sizeof kCreateScript + 16];
  std::snprintf(script, sizeof script, kCreateScript, kFormatVersion);
  // sqlite3_exec runs the statements of the script in turn and stops at the first that fails.
  return ExcuteQueryNoResult(db, script);
}

void Sqlite3Tool::CloseDb(sqlite3* db) {
  // With statements still open, close_v2 puts off the real closing until the last of them is
  // finalized.
  if (db) sqlite3_close_v2(db);
}

bool Sqlite3Tool::ExcuteQueryNoResult(sqlite3* db, const char* sql) {
  return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLite does not nest these: begin inside an open transaction returns false, and so do commit and
// rollback without one.
bool Sqlite3Tool::BeginTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "begin"); }
bool Sqlite3Tool::CommitTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "commit"); }
bool Sqlite3Tool::RollbackTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "rollback"); }

bool Sqlite3Tool::QueryDbVersionInfo(sqlite3* db, int& version) {
  version = 0;
  Statement stmt(db, "select version from own_version");
  if (!stmt || stmt.Step() != SQLITE_ROW) return false;
  version = stmt.Int(0);
  return true;
}

// On success data is a new[] buffer that the caller frees with delete[]; on false it is null and
// size is 0. The row's flags choose the path: unzipped bodies are copied and deciphered in place,
// zipped ones go through InflateRecord.
bool Sqlite3Tool::QueryFileResFromDb(sqlite3* db, const PathHashInfo& info, unsigned char*& data, unsigned long& size,
                                     const char* mode) {
  data = nullptr;
  size = 0;
  Statement stmt(db, kSelectContent);
  if (!stmt) return false;
  stmt.BindHash(1, info);
  if (stmt.Step() != SQLITE_ROW) return false;
  // This pointer belongs to the statement and is valid until it is stepped or finalized, so stmt
  // must stay alive until the body has been copied or inflated.
  const unsigned char* content = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 0));
  const unsigned long contentLength = static_cast<unsigned long>(sqlite3_column_bytes(stmt.get(), 0));
  // Stored content of zero length gives the same answer as a missing row.
  if (!content || contentLength == 0) return false;
  const bool zipped = stmt.Int(1) == 1;
  // Read as 64 bits, so that an oversized or negative value is seen by the check below before it
  // is narrowed.
  const sqlite3_int64 unzipLength = sqlite3_column_int64(stmt.get(), 2);
  const bool enciphered = stmt.Int(3) == 1;
  const bool textMode = IsTextMode(mode);

  if (!zipped) {
    unsigned char* result = NewResult(contentLength, textMode);
    if (!result) return false;
    std::memcpy(result, content, contentLength);
    if (enciphered) CryptoTool::DecryptDataAsWow(result, static_cast<unsigned>(contentLength), GetContentKey());
    data = result;
    size = contentLength;
    return true;
  }

  // 64-bit product: with a 32-bit unsigned long a body of a few MiB would wrap.
  if (unzipLength < 0 || static_cast<uint64_t>(unzipLength) > uint64_t(contentLength) * kMaxInflateRatio ||
      static_cast<uint64_t>(unzipLength) > kMaxRecordBytes) {
    // For 100 stored bytes the limit is 100 * 1032 = 103200; a row claiming 103201 is refused
    // before any memory is requested.
    engine::Log("content record has a bad unzip_len %lld", static_cast<long long>(unzipLength));
    return false;
  }
  const unsigned long expected = static_cast<unsigned long>(unzipLength);
  unsigned char* result = NewResult(expected, textMode);
  if (!result) return false;
  if (!InflateRecord(content, contentLength, enciphered, result, expected)) {
    delete[] result;
    return false;
  }
  // The outputs are set only once the whole body has been decoded, so a caller never receives a
  // partial buffer.
  data = result;
  size = expected;
  return true;
}

// Reads no content, which keeps the version check of a merge cheap. False covers both a missing
// row and a failed query, with version 0 and md5 empty.
bool Sqlite3Tool::QueryFileVersionByHashInfo(sqlite3* db, const PathHashInfo& info, int& version, std::string& md5) {
  version = 0;
  md5.clear();
  Statement stmt(db, kSelectVersion);
  if (!stmt) return false;
  stmt.BindHash(1, info);
  if (stmt.Step() != SQLITE_ROW) return false;
  version = stmt.Int(0);
  md5 = stmt.Text(1);
  return true;
}

namespace {

// Writes the row exactly as described and encodes nothing. SQLITE_STATIC makes SQLite use the
// caller's bytes without copying, so info and content must stay unchanged until the step below is
// done.
bool StoreRecord(sqlite3* db, const DbFileInfo& info, const void* content, unsigned size) {
  Statement stmt(db, kReplace);
  if (!stmt) return false;
  sqlite3_stmt* s = stmt.get();
  stmt.BindHash(1, info.HashInfo());
  // A zero-length body is stored as an empty blob, not as null.
  sqlite3_bind_blob(s, 4, size ? content : "", static_cast<int>(size), SQLITE_STATIC);
  sqlite3_bind_int(s, 5, static_cast<int>(size));
  sqlite3_bind_int(s, 6, info.version);
  sqlite3_bind_text(s, 7, info.file_name.c_str(), static_cast<int>(info.file_name.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 8, info.file_md5.c_str(), static_cast<int>(info.file_md5.size()), SQLITE_STATIC);
  sqlite3_bind_int(s, 9, info.data_type);
  sqlite3_bind_int(s, 10, info.zip_flag);
  sqlite3_bind_int(s, 11, info.unzip_len);
  sqlite3_bind_int(s, 12, info.crypto_flag);
  sqlite3_bind_int(s, 13, info.ctl_flag);
  // An insert yields no rows, so success is SQLITE_DONE and not SQLITE_ROW.
  const int rc = stmt.Step();
  if (rc != SQLITE_DONE) engine::Log("store of %s failed: %s", info.file_name.c_str(), sqlite3_errmsg(db));
  return rc == SQLITE_DONE;
}

}  // namespace

// Compresses first and enciphers second, because enciphered bytes hardly shrink and the reader
// undoes the steps in reverse. The flags and lengths in info are overwritten to match what is
// stored; hashes, version, name and md5 must be set by the caller.
bool Sqlite3Tool::ReplaceFileInfoToDb(sqlite3* db, DbFileInfo& info, const void* data, unsigned size, bool compress,
                                      bool encipher) {
  info.zip_flag = 0;
  info.crypto_flag = 0;
  info.unzip_len = static_cast<int>(size);
  const unsigned char* content = static_cast<const unsigned char*>(data);
  unsigned long contentLength = size;
  std::unique_ptr<unsigned char[]> encoded;
  if (compress) {
    // The buffer is as large as the input, so from 1024 bytes up a zipped body is never longer
    // than the original: 5000 bytes that would deflate to 5010 do not fit and are stored unzipped.
    const unsigned long capacity = std::max(size, kMinZipBuffer);
    encoded.reset(new (std::nothrow) unsigned char[capacity]);
    unsigned long zipped = 0;
    if (encoded && ZipFunc(content, size, encoded.get(), capacity, &zipped) == 0) {
      content = encoded.get();
      contentLength = zipped;
      info.zip_flag = 1;
    } else {
      // Failed compression is no error. Dropping the buffer makes the enciphering below start from
      // a fresh copy of the original data.
      encoded.reset();
    }
  }
  if (encipher) {
    if (!encoded) {
      // The caller's data is const and the cipher works in place, so unzipped data needs its own
      // copy; at least one byte is requested so that size 0 works too.
      encoded.reset(new (std::nothrow) unsigned char[std::max(size, 1u)]);
      if (!encoded) return false;
      std::memcpy(encoded.get(), data, size);
    }
    CryptoTool::EncryptDataAsWow(encoded.get(), static_cast<unsigned>(contentLength), GetContentKey());
    content = encoded.get();
    info.crypto_flag = 1;
  }
  info.data_len = static_cast<int>(contentLength);
  return StoreRecord(db, info, content, static_cast<unsigned>(contentLength));
}

// For content that is already in stored form: the flags and unzip_len in info must describe these
// very bytes. Only data_len is replaced, by the actual size.
bool Sqlite3Tool::ReplaceFileInfoToDbRawMode(sqlite3* db, const DbFileInfo& info, const void* content, unsigned size) {
  DbFileInfo stored = info;
  stored.data_len = static_cast<int>(size);
  return StoreRecord(db, stored, content, size);
}

// Deleting a file that has no row also ends in SQLITE_DONE and returns true.
bool Sqlite3Tool::DeleteFileInfoFromDb(sqlite3* db, const PathHashInfo& info) {
  Statement stmt(db, kDelete);
  if (!stmt) return false;
  stmt.BindHash(1, info);
  return stmt.Step() == SQLITE_DONE;
}

namespace {

// Skips column 3, the content, which the merge loops fetch themselves after the version check.
DbFileInfo MergeRowInfo(const Statement& row) {
  DbFileInfo info;
  info.hash0 = row.Word(0);
  info.hash1 = row.Word(1);
  info.hash2 = row.Word(2);
  info.data_len = row.Int(4);
  info.version = row.Int(5);
  info.file_name = row.Text(6);
  info.file_md5 = row.Text(7);
  info.data_type = row.Int(8);
  info.zip_flag = row.Int(9);
  info.unzip_len = row.Int(10);
  info.crypto_flag = row.Int(11);
  info.ctl_flag = row.Int(12);
  return info;
}

bool TargetHoldsSameOrNewer(sqlite3* target, const DbFileInfo& info) {
  int version = 0;
  std::string md5;
  // Equal versions count as held: a patch row of version 7 is skipped over 7 or 8 and copied over
  // 6. Without a target row the answer is false and the row is copied.
  return Sqlite3Tool::QueryFileVersionByHashInfo(target, info.HashInfo(), version, md5) && version >= info.version;
}

// The merge's one reusable copy of a row's content.
class CopyBuffer {
 public:
  bool Assign(const void* bytes, std::size_t size) {
    // Grows but never shrinks, so after the largest record no further allocation is needed.
    // Running out of memory fails this row instead of throwing through the merge.
    if (size > m_bytes.size()) {
      try {
        m_bytes.resize(size);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    if (size) std::memcpy(m_bytes.data(), bytes, size);
    return true;
  }
  const unsigned char* data() const { return m_bytes.data(); }

 private:
  std::vector<unsigned char> m_bytes = std::vector<unsigned char>(kMergeBufferBytes);
};

}  // namespace

// Carries on after a row that cannot be stored and returns false at the end, so the other rows
// still arrive. No transaction is opened here: unless the caller has begun one, each replace
// commits by itself.
bool Sqlite3Tool::MergePatchDb(sqlite3* target, sqlite3* patch, bool versionCheck, ProgressFunc progress) {
  Statement rows(patch, kSelectMerge);
  if (!rows || !target) return false;
  CopyBuffer buffer;
  bool allStored = true;
  int rc;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    const DbFileInfo info = MergeRowInfo(rows);
    // Reported before the version check, so skipped rows count too and the sum reaches the total
    // of all rows' data_len.
    if (progress) progress(static_cast<unsigned>(info.data_len));
    if (versionCheck && TargetHoldsSameOrNewer(target, info)) continue;
    const void* content = sqlite3_column_blob(rows.get(), 3);
    const unsigned size = static_cast<unsigned>(sqlite3_column_bytes(rows.get(), 3));
    if (!buffer.Assign(content, size) || !ReplaceFileInfoToDbRawMode(target, info, buffer.data(), size)) {
      engine::Log("merge of %s failed", info.file_name.c_str());
      allStored = false;
    }
  }
  // The loop ends at SQLITE_DONE or at an error; in the second case the rows already copied stay
  // in the target.
  if (rc != SQLITE_DONE) {
    engine::Log("reading the patch database failed: %s", sqlite3_errmsg(patch));
    return false;
  }
  return allStored;
}

// Spreads one patch over several databases, choosing each row's target by the first character of
// its file name. Unlike MergePatchDb it stops at the first row that cannot be stored.
bool Sqlite3Tool::MergePatchDbArray(sqlite3* const* slots, sqlite3* patch, ProgressFunc progress, bool versionCheck) {
  Statement rows(patch, kSelectMerge);
  if (!rows) return false;
  CopyBuffer buffer;
  int rc;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    const DbFileInfo info = MergeRowInfo(rows);
    if (progress) progress(static_cast<unsigned>(info.data_len));
    const int slot = info.file_name.empty() ? -1 : LetterSlot(info.file_name[0]);
    sqlite3* target = slot >= 0 ? slots[slot] : nullptr;
    // A row with no name, no slot or a null slot is logged and passed over; it does not turn the
    // result false.
    if (!target) {
      engine::Log("patch err, %s", info.file_name.c_str());
      continue;
    }
    if (versionCheck && TargetHoldsSameOrNewer(target, info)) continue;
    const void* content = sqlite3_column_blob(rows.get(), 3);
    const unsigned size = static_cast<unsigned>(sqlite3_column_bytes(rows.get(), 3));
    if (!buffer.Assign(content, size) || !ReplaceFileInfoToDbRawMode(target, info, buffer.data(), size)) {
      engine::Log("merge stopped at %s", info.file_name.c_str());
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    engine::Log("reading the patch database failed: %s", sqlite3_errmsg(patch));
    return false;
  }
  return true;
}

// Collects every column but the content. The query sets no order, so callers must not rely on the
// sequence, and a failed prepare gives an empty list.
std::vector<DbFileInfo> Sqlite3Tool::CacheFileList(sqlite3* db) {
  std::vector<DbFileInfo> list;
  Statement rows(db, kSelectList);
  if (!rows) return list;
  while (rows.Step() == SQLITE_ROW) {
    DbFileInfo info;
    info.hash0 = rows.Word(0);
    info.hash1 = rows.Word(1);
    info.hash2 = rows.Word(2);
    info.version = rows.Int(3);
    info.file_name = rows.Text(4);
    info.file_md5 = rows.Text(5);
    info.data_type = rows.Int(6);
    info.data_len = rows.Int(7);
    info.zip_flag = rows.Int(8);
    info.unzip_len = rows.Int(9);
    info.crypto_flag = rows.Int(10);
    info.ctl_flag = rows.Int(11);
    list.push_back(std::move(info));
  }
  return list;
}
