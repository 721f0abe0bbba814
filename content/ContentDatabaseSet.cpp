/*
 * Keeps one SQLite handle per first letter of a database name and serves file reads from those
 * handles. Set-up calls hold m_setupMutex while they open databases and hand each letter database
 * to Install, which fills the slot and records the letter. File reads take no lock: they load the
 * atomic slots, which stay filled until the destructor closes them, so readers must be done before
 * then. getFileDataFromDB tries the letter's database, then the expansion database, and last the
 * file service.
 */
#include "content/ContentDatabaseSet.h"

#include <cstring>

#include "content/PathTool.h"
#include "engine/Log.h"

namespace {

// A path that begins with 'a' carries a seven-character prefix such as
// "assets/"; its database letter follows it.
constexpr std::size_t kPrefixedLetterIndex = 7;

// Extension database names come from the update server; a ".." component
// would open (and, failing the format check, rename) a file outside storage.
bool HasParentComponent(const char* name) {
  // Compares whole components, so "x/../y" and a closing "/.." are caught, while "a..b", one
  // component of four characters, passes.
  for (const char* p = name; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (length == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

}  // namespace

// First letters must differ, since the letter alone picks the slot and a second name with the same
// letter would be skipped.
const char* const ContentDatabaseSet::kContentDbNames[] = {"script.sldb", "effect.sldb", "ui.sldb", "wmap.sldb",
                                                           "icon.sldb",   "media.sldb",  nullptr};

ContentDatabaseSet::ContentDatabaseSet() {
  for (auto& slot : m_slots) slot.store(nullptr);
}

ContentDatabaseSet::~ContentDatabaseSet() {
  for (int i = 0; i < m_letterCount.load(); ++i) {
    const int slot = Sqlite3Tool::LetterSlot(m_letters[i]);
    Sqlite3Tool::CloseDb(m_slots[slot].exchange(nullptr));
  }
  Sqlite3Tool::CloseDb(m_expansion.exchange(nullptr));
}

std::string ContentDatabaseSet::StoragePath(const char* name) const {
  // No separator is put in, so the storage path has to end with one.
  return engine::FileService::sharedFileService()->getExternalStoragePath() + name;
}

// Takes ownership of db in both outcomes: it lands in the slot or is closed here, so callers must
// not use it after a false.
bool ContentDatabaseSet::Install(const char* name, sqlite3* db) {
  const char letter = name[0];
  const int slot = Sqlite3Tool::LetterSlot(letter);
  sqlite3* expected = nullptr;
  if (slot < 0 || !m_slots[slot].compare_exchange_strong(expected, db)) {
    engine::Log("content database for letter '%c' not installed", letter);
    Sqlite3Tool::CloseDb(db);
    return false;
  }
  m_slotNames[slot] = name;
  // The slot is filled before the count rises, so a thread that sees IsPatchDBOpen turn true finds
  // a handle in place. A slot is filled only once, which keeps count below kLetterSlots here.
  const int count = m_letterCount.load();
  m_letters[count] = letter;
  m_letterCount.store(count + 1);
  return true;
}

bool ContentDatabaseSet::OpenPatchDB(const char* const* names, bool create) {
  std::lock_guard<std::mutex> lock(m_setupMutex);
  for (; names && *names; ++names) {
    const int slot = Sqlite3Tool::LetterSlot((*names)[0]);
    if (slot < 0 || m_slots[slot].load()) continue;
    const std::string path = StoragePath(*names);
    sqlite3* db = create ? Sqlite3Tool::OpenOrCreateDb(path.c_str()) : Sqlite3Tool::OpenDb(path.c_str(), true);
    if (db) Install(*names, db);
  }
  return m_letterCount.load() > 0;
}

ContentDatabaseSet::SlotTable ContentDatabaseSet::GetOrCreatePatchDB(const char* const* names) {
  {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    for (; names && *names; ++names) {
      const int slot = Sqlite3Tool::LetterSlot((*names)[0]);
      if (slot < 0 || m_slots[slot].load()) continue;
      const std::string path = StoragePath(*names);
      if (sqlite3* db = Sqlite3Tool::OpenOrCreateDb(path.c_str())) Install(*names, db);
    }
  }
  // Taken after the lock is released, so it can also hold a handle another thread has just
  // installed. The handles still belong to this set.
  return GetSlots();
}

// Stops at the first failure but leaves the databases installed so far, so a repeated call skips
// them and goes on from the failed one.
bool ContentDatabaseSet::CheckPatchDB(const char* const* names, Sqlite3Tool::ProgressFunc progress) {
  engine::FileService* files = engine::FileService::sharedFileService();
  std::lock_guard<std::mutex> lock(m_setupMutex);
  for (; names && *names; ++names) {
    const char* name = *names;
    const int slot = Sqlite3Tool::LetterSlot(name[0]);
    if (slot < 0 || m_slots[slot].load()) continue;
    const std::string target = StoragePath(name);
    const std::string packaged = std::string("assets/") + name;
    unsigned long size = 0;
    unsigned char* bytes = files->getFileData(packaged.c_str(), "rb", &size);
    sqlite3* db = nullptr;
    bool wanted = true;
    if (bytes) {
      const bool copied = PathTool::CopyFileToTarget(bytes, static_cast<uint32_t>(size), target.c_str());
      delete[] bytes;
      if (copied) db = Sqlite3Tool::OpenDb(target.c_str(), true);
    } else if (PathTool::IsFileExsit(target.c_str())) {
      db = Sqlite3Tool::CreateDb(target.c_str());
    } else {
      // Found in neither place: this is not a failure, and the name still counts as one step of
      // progress.
      wanted = false;
    }
    if (wanted && !db) {
      engine::Log("installing content database %s failed", name);
      return false;
    }
    if (db) Install(name, db);
    if (progress) progress(1);
  }
  return true;
}

bool ContentDatabaseSet::OpenExtendDownDB(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(m_setupMutex);
  const int slot = Sqlite3Tool::LetterSlot(name[0]);
  if (slot < 0) return false;
  if (HasParentComponent(name)) {
    engine::Log("content database %s refused: it leaves external storage", name);
    return false;
  }
  // With "icon.sldb" open, asking for it again gives true, while "icon2.sldb" wants the same slot
  // and is refused.
  if (m_slots[slot].load()) {
    // Replacing a live handle would pull it from under concurrent readers.
    if (m_slotNames[slot] == name) return true;
    engine::Log("content database %s clashes with %s in slot '%c'", name, m_slotNames[slot].c_str(), name[0]);
    return false;
  }
  const std::string path = StoragePath(name);
  sqlite3* db = Sqlite3Tool::OpenDb(path.c_str(), true);
  return db && Install(name, db);
}

// The first successful open wins: later paths are ignored and still give true. After a failed open
// the member stays null, so a later call can try again.
bool ContentDatabaseSet::OpenExpansionDB(const char* path) {
  std::lock_guard<std::mutex> lock(m_setupMutex);
  if (path && *path && !m_expansion.load()) m_expansion.store(Sqlite3Tool::OpenDb(path, false));
  return m_expansion.load() != nullptr;
}

bool ContentDatabaseSet::IsPatchDBOpen() const { return m_letterCount.load() > 0; }

sqlite3* ContentDatabaseSet::GetLetterDb(char letter) const {
  const int slot = Sqlite3Tool::LetterSlot(letter);
  return slot < 0 ? nullptr : m_slots[slot].load();
}

ContentDatabaseSet::SlotTable ContentDatabaseSet::GetSlots() const {
  SlotTable table;
  for (int i = 0; i < Sqlite3Tool::kLetterSlots; ++i) table[i] = m_slots[i].load();
  return table;
}

std::string ContentDatabaseSet::GetOpenedLetters() const {
  // m_letters is plain memory that Install writes, so reading it needs the set-up lock.
  std::lock_guard<std::mutex> lock(m_setupMutex);
  return std::string(m_letters, m_letterCount.load());
}

unsigned char* ContentDatabaseSet::getFileDataFromDB(const char* path, unsigned long* size, const char* mode,
                                                     bool scratchChoice) {
  unsigned long ignored = 0;
  if (!size) size = &ignored;
  *size = 0;
  if (!path) return nullptr;
  // Every content file lives in a folder.
  const char* slash = std::strchr(path, '/');
  if (!slash || slash[1] == '\0') return nullptr;

  unsigned char* data = nullptr;
  unsigned long length = 0;
  bool hashed = false;
  PathHashInfo info;
  if (IsPatchDBOpen()) {
    char letter = path[0];
    // "assets/ui/a.png" takes the 'u' at index 7 and so reads the ui database; a short path such
    // as "a/b" gives zero, which is no database letter.
    if (letter == 'a') letter = std::strlen(path) > kPrefixedLetterIndex ? path[kPrefixedLetterIndex] : '\0';
    if (sqlite3* db = GetLetterDb(letter)) {
      PathTool::GetPathHashInfo(info, path);
      // Remembered so that the expansion lookup below need not hash the path again.
      hashed = true;
      if (Sqlite3Tool::QueryFileResFromDb(db, info, data, length, mode)) {
        *size = length;
        return data;
      }
    }
  }
  engine::FileService* files = engine::FileService::sharedFileService();
  // An absolute path skips the expansion database and the search paths.
  if (path[0] == '/') return files->getFileData(path, mode, size);
  if (sqlite3* expansion = m_expansion.load()) {
    if (!hashed) PathTool::GetPathHashInfo(info, path);
    if (Sqlite3Tool::QueryFileResFromDb(expansion, info, data, length, mode)) {
      *size = length;
      return data;
    }
  }
  const std::string& full = files->fullPathForFilename(path, scratchChoice);
  return files->getFileData(full.c_str(), mode, size);
}
