// Access to the content databases (".sldb", table file_info, format version
// 2): opening with the format check, reading and storing records, merging
// patch databases. Static; handles are opened in serialized threading mode
// with a shared cache, so one handle may be used from several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "content/DbFileInfo.h"
#include "content/PathHashInfo.h"

struct sqlite3;

// zlib stream helpers. ZipFunc deflates at level 1 in one pass (-1 when the
// destination cannot take it all); UnZipFunc inflates to the end of the
// stream. Both return 0 on success, else a zlib result; *outLength gets the
// bytes produced (0 on a failed inflate).
int ZipFunc(const unsigned char* source, unsigned long sourceLength, unsigned char* destination,
            unsigned long capacity, unsigned long* outLength);
int UnZipFunc(const unsigned char* source, unsigned long sourceLength, unsigned char* destination,
              unsigned long capacity, unsigned long* outLength);

class Sqlite3Tool {
 public:
  static constexpr int kFormatVersion = 2;
  // Slots 'a' to 'x' of the letter databases.
  static constexpr int kLetterSlots = 24;
  using ProgressFunc = void (*)(unsigned count);

  // Null when the file is missing, cannot be opened ("open fail %s") or is of
  // another format (then renamed to path + ".old").
  static sqlite3* OpenDb(const char* path, bool writable);
  // Opens an existing database (with the format check) or creates a new one
  // with its folders.
  static sqlite3* OpenOrCreateDb(const char* path);
  // Opens or creates without any format check.
  static sqlite3* CreateDb(const char* path);
  // True when the database is of format 2. Otherwise the handle is closed,
  // the file (if any) renamed to path + ".old", and false returned; a
  // database locked elsewhere is only closed, not renamed.
  static bool EnsureDbStatus(sqlite3* db, const char* path);
  static bool CreateBasicDbInfo(sqlite3* db);
  static void CloseDb(sqlite3* db);

  static bool ExcuteQueryNoResult(sqlite3* db, const char* sql);
  static bool BeginTransition(sqlite3* db);
  static bool CommitTransition(sqlite3* db);
  static bool RollbackTransition(sqlite3* db);

  // version 0 and false when own_version has no row.
  static bool QueryDbVersionInfo(sqlite3* db, int& version);

  // Decodes one record into a new[] buffer owned by the caller: exactly
  // *size bytes, plus one zero byte after them when mode has one character.
  // False (data null, size 0) when absent, empty or undecodable.
  static bool QueryFileResFromDb(sqlite3* db, const PathHashInfo& info, unsigned char*& data, unsigned long& size,
                                 const char* mode);
  // version 0 and false when absent.
  static bool QueryFileVersionByHashInfo(sqlite3* db, const PathHashInfo& info, int& version, std::string& md5);

  // Encodes (deflate, then encipher) and stores one file. The caller fills
  // hashes, version, name, md5, data_type and ctl_flag; the flags and
  // lengths are set here.
  static bool ReplaceFileInfoToDb(sqlite3* db, DbFileInfo& info, const void* data, unsigned size, bool compress,
                                  bool encipher);
  // Stores already-encoded content as it is; data_len becomes size.
  static bool ReplaceFileInfoToDbRawMode(sqlite3* db, const DbFileInfo& info, const void* content, unsigned size);
  static bool DeleteFileInfoFromDb(sqlite3* db, const PathHashInfo& info);

  // Copies every record of patch into target, encoded bytes untouched. With
  // versionCheck a target record of the same or a newer version is kept.
  // Goes on past a failed store but then reports false. progress (may be
  // null) receives each row's stored length.
  static bool MergePatchDb(sqlite3* target, sqlite3* patch, bool versionCheck, ProgressFunc progress = nullptr);
  // The same into the slot of each file name's first letter ('a'..'x').
  // Rows without an open target are logged "patch err, %s" and skipped; a
  // failed store ends the merge with false (what was stored stays).
  // progress (may be null) receives each row's stored length.
  static bool MergePatchDbArray(sqlite3* const* slots, sqlite3* patch, ProgressFunc progress, bool versionCheck);

  // All records without content, in table order.
  static std::vector<DbFileInfo> CacheFileList(sqlite3* db);

  // Slot index of a letter, or -1 outside 'a'..'x'.
  static int LetterSlot(char letter) { return letter >= 'a' && letter <= 'x' ? letter - 'a' : -1; }
};
