// The open content databases: 24 letter slots ('a'..'x'), the list of opened
// letters and the read-only expansion database, with the database-mode read
// that the engine's file service calls. Owned by the resource service, which
// closes everything on destruction. Reads from any thread; a slot only ever
// goes from empty to a handle, set-up calls are serialised by a lock.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "content/Sqlite3Tool.h"
#include "engine/FileService.h"

struct sqlite3;

class ContentDatabaseSet : public engine::IDatabaseFileSource {
 public:
  using SlotTable = std::array<sqlite3*, Sqlite3Tool::kLetterSlots>;

  // The shipped content databases, null-terminated, in opening order.
  static const char* const kContentDbNames[];

  ContentDatabaseSet();
  ~ContentDatabaseSet() override;
  ContentDatabaseSet(const ContentDatabaseSet&) = delete;
  ContentDatabaseSet& operator=(const ContentDatabaseSet&) = delete;

  // Each name of the null-terminated list from external storage, created
  // when missing if create is set. True when any letter is open afterwards.
  bool OpenPatchDB(const char* const* names, bool create);
  // Opens or creates every listed database whose slot is empty; returns a
  // snapshot of the slots for a merge.
  SlotTable GetOrCreatePatchDB(const char* const* names);
  // First run: copies each missing database out of the application package
  // (or opens one already in external storage). False when an open fails.
  bool CheckPatchDB(const char* const* names, Sqlite3Tool::ProgressFunc progress);
  bool OpenExtendDownDB(const char* name);
  // Read-only; an empty path opens nothing. True when one is open.
  bool OpenExpansionDB(const char* path);
  bool IsPatchDBOpen() const;

  // Database mode: letter database, then the expansion database, then the
  // application package. Null when not found; otherwise a new[] buffer owned
  // by the caller (one zero byte after it for a one-character mode).
  unsigned char* getFileDataFromDB(const char* path, unsigned long* size, const char* mode,
                                   bool scratchChoice) override;

  sqlite3* GetLetterDb(char letter) const;
  sqlite3* GetExpansionDb() const { return m_expansion.load(); }
  SlotTable GetSlots() const;
  // Letters in order of opening.
  std::string GetOpenedLetters() const;

 private:
  // Fills the slot and records the letter and name; false when the slot
  // was taken (the caller's handle is then closed). Under m_setupMutex.
  bool Install(const char* name, sqlite3* db);
  std::string StoragePath(const char* name) const;

  std::atomic<sqlite3*> m_slots[Sqlite3Tool::kLetterSlots];
  std::atomic<sqlite3*> m_expansion{nullptr};
  // Opened letters, at most one per slot, zero-terminated.
  char m_letters[Sqlite3Tool::kLetterSlots + 1] = {};
  std::atomic<int> m_letterCount{0};
  // The database name in each slot, for telling a repeated open from a clash.
  std::string m_slotNames[Sqlite3Tool::kLetterSlots];
  mutable std::mutex m_setupMutex;
};
