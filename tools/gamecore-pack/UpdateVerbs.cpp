/*
 * Implements two command verbs for publishing content. One compares two sets of databases by hash
 * key and MD5 and copies the differing records, still encoded, into a newly created database. The
 * other copies the given files into a server folder tree and keeps an XML index of them: it loads
 * an existing index into a Release, changes that Release while walking the arguments, and writes
 * the index once after the last of them. Files therefore reach the folder before the index that
 * lists them. Both verbs stop at the first error.
 */
#include "UpdateVerbs.h"

#include "PackVerbs.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "content/PackVersionFile.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"

namespace pack {
namespace {

int UsageOf(bool asked, const char* text) {
  std::fputs(text, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// Accepts a whole decimal text from 0 to 2147483647 and leaves value untouched on failure. An
// empty text fails because strtol does not move end, and "12x" fails because *end is not the final
// zero.
bool ParseNumber(const std::string& text, int& value) {
  char* end = nullptr;
  // strtol reports overflow through errno and does not reset it on success, so a stale value would
  // look like an error.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || end == text.c_str() || *end || v < 0 || v > 0x7FFFFFFF) return false;
  value = static_cast<int>(v);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A database file, or every ".sldb" directly inside a folder (sorted).
std::vector<std::string> DatabasesAt(const std::string& path) {
  std::vector<std::string> found;
  if (!IsDirectory(path)) {
    found.push_back(path);
    return found;
  }
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sldb") == 0) found.push_back(path + "/" + name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order. Sorting makes the result repeatable, including which OLD
  // database wins in PatchVerb when two hold the same hash key.
  std::sort(found.begin(), found.end());
  return found;
}


using HashKey = std::tuple<uint32_t, uint32_t, uint32_t>;

}  // namespace

// Reads all of OLD into a map first, then walks NEW row by row and copies what differs into OUT.
// The copies lie between one BeginTransition and one CommitTransition, and the success line is
// printed only after the commit.
int PatchVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack patch OLD NEW OUT [--version N]\n"
      "Writes to OUT a patch database holding every record of NEW that OLD\n"
      "lacks or holds with other content (by the file's MD5). OLD and NEW are\n"
      "content databases or folders of them (as 'build' makes them). Records\n"
      "are copied encoded as they are; files removed in NEW are not carried.\n"
      "  --version N   version written into every copied record (default: NEW's)\n";
  if (WantsHelp(args)) return UsageOf(true, kHelp);
  std::vector<std::string> positional;
  // -1 means that no --version was given. ParseNumber cannot yield it, so 0 stays a usable
  // version.
  int version = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--version") {
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], version)) return UsageOf(false, kHelp);
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return UsageOf(false, kHelp);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return UsageOf(false, kHelp);

  // Maps the three hash words to the MD5. An OLD folder without databases leaves the map empty,
  // and every record of NEW is then copied.
  std::map<HashKey, std::string> old;
  for (const std::string& path : DatabasesAt(positional[0])) {
    DbHandle db = OpenContentDb(path, false);
    if (!db) return 1;
    for (const DbFileInfo& r : Sqlite3Tool::CacheFileList(db.get())) old[HashKey(r.hash0, r.hash1, r.hash2)] = r.file_md5;
  }
  const std::vector<std::string> fresh = DatabasesAt(positional[1]);
  // Checked before OUT is removed, so an existing OUT survives when NEW has nothing to read.
  if (fresh.empty()) {
    std::fprintf(stderr, "gamecore-pack: no databases in %s\n", positional[1].c_str());
    return 1;
  }
  const std::string& outPath = positional[2];
  // Removes an earlier OUT so that its records do not end up in the new patch. A missing file is
  // normal here, so the result is not checked.
  std::remove(outPath.c_str());
  DbHandle out(Sqlite3Tool::CreateDb(outPath.c_str()));
  if (!out || !Sqlite3Tool::BeginTransition(out.get())) {
    std::fprintf(stderr, "gamecore-pack: cannot create %s\n", outPath.c_str());
    return 1;
  }
  int copied = 0, unchanged = 0;
  for (const std::string& path : fresh) {
    DbHandle db = OpenContentDb(path, false);
    if (!db) return 1;
    sqlite3_stmt* row = nullptr;
    if (sqlite3_prepare_v2(db.get(),
                           "select hash0, hash1, hash2, version, file_name, file_md5, data_type, zip_flag, "
                           "unzip_len, crypto_flag, ctl_flag, content from file_info",
                           -1, &row, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "gamecore-pack: cannot read %s\n", path.c_str());
      return 1;
    }
    int rc;
    while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
      DbFileInfo info;
      // Read as 64 bits, because a word above 0x7FFFFFFF does not fit a signed int. The cast keeps
      // the low 32 bits, so 4294967295 and -1 both give 0xFFFFFFFF.
      info.hash0 = static_cast<uint32_t>(sqlite3_column_int64(row, 0));
      info.hash1 = static_cast<uint32_t>(sqlite3_column_int64(row, 1));
      info.hash2 = static_cast<uint32_t>(sqlite3_column_int64(row, 2));
      const auto before = old.find(HashKey(info.hash0, info.hash1, info.hash2));
      const char* md5 = reinterpret_cast<const char*>(sqlite3_column_text(row, 5));
      // A row is unchanged only if its key is in OLD with the same MD5. A null MD5 cannot be
      // compared, so such a row is copied.
      if (before != old.end() && md5 && before->second == md5) {
        ++unchanged;
        continue;
      }
      info.version = version >= 0 ? version : sqlite3_column_int(row, 3);
      // SQLite returns null for a NULL column, and a std::string must not be built from null. The
      // text pointers last only until the next step, so both texts are copied into info.
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(row, 4));
      info.file_name = name ? name : "";
      info.file_md5 = md5 ? md5 : "";
      info.data_type = sqlite3_column_int(row, 6);
      info.zip_flag = sqlite3_column_int(row, 7);
      info.unzip_len = sqlite3_column_int(row, 8);
      info.crypto_flag = sqlite3_column_int(row, 9);
      info.ctl_flag = sqlite3_column_int(row, 10);
      // Blob first and byte count second is the order SQLite recommends, so that no conversion
      // changes the size in between. The bytes go out together with the row's flags, which
      // describe how they are stored.
      const void* content = sqlite3_column_blob(row, 11);
      const int size = sqlite3_column_bytes(row, 11);
      if (!Sqlite3Tool::ReplaceFileInfoToDbRawMode(out.get(), info, content, static_cast<unsigned>(size))) {
        std::fprintf(stderr, "gamecore-pack: cannot store %s\n", info.file_name.c_str());
        // The statement has no owner that finalizes it, so each way out of the loop must do so.
        sqlite3_finalize(row);
        Sqlite3Tool::RollbackTransition(out.get());
        return 1;
      }
      ++copied;
    }
    sqlite3_finalize(row);
    // The loop also ends on a read error; only SQLITE_DONE means that all rows were seen.
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "gamecore-pack: reading %s failed\n", path.c_str());
      Sqlite3Tool::RollbackTransition(out.get());
      return 1;
    }
  }
  if (!Sqlite3Tool::CommitTransition(out.get())) {
    std::fprintf(stderr, "gamecore-pack: cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::fprintf(stderr, "gamecore-pack: %d changed files into %s (%d unchanged)\n", copied, outPath.c_str(), unchanged);
  return 0;
}

namespace {

struct Published {
  std::string md5;
  int size = 0;
};

// Copies source to root/relative (creating its folders); its MD5 and size.
bool Publish(const std::string& source, const std::string& root, const std::string& relative, Published* out) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "gamecore-pack: cannot read %s\n", source.c_str());
    return false;
  }
  std::string bytes;
  char chunk[64 * 1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
  // fread returns 0 at the end and on an error alike, so ferror decides, and it must be asked
  // before fclose.
  const bool readOk = !std::ferror(in);
  std::fclose(in);
  if (!readOk || bytes.size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "gamecore-pack: cannot read %s\n", source.c_str());
    return false;
  }
  const std::string target = root + "/" + relative;
  if (!PathTool::CopyFileToTarget(bytes.data(), static_cast<uint32_t>(bytes.size()), target.c_str())) {
    std::fprintf(stderr, "gamecore-pack: cannot write %s\n", target.c_str());
    return false;
  }
  // Taken from the written target, not from the source, so it describes the file that stays in the
  // folder.
  out->md5 = PathTool::GetFileMd5(target.c_str());
  out->size = static_cast<int>(bytes.size());
  return true;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// bytes is the full array size: snprintf writes at most bytes - 1 characters and a final zero,
// cutting longer text.
void SetText(char* field, std::size_t bytes, const std::string& text) {
  std::snprintf(field, bytes, "%s", text.c_str());
}

template <typename Pack>
void FillHeader(Pack& pack, const std::string& subDir, const Published& file) {
  SetText(pack.subDir, sizeof pack.subDir, subDir);
  SetText(pack.md5, sizeof pack.md5, file.md5);
  pack.size = file.size;
}

template <typename Pack>
void SetHeaderAttributes(tinyxml2::XMLElement* element, const Pack& pack) {
  element->SetAttribute("sub_dir", pack.subDir);
  element->SetAttribute("md5", pack.md5);
  element->SetAttribute("size", pack.size);
}

// What the update server publishes; read from an existing version file.
struct Release {
  std::vector<PackInfo> packs;
  std::vector<CombinedPackInfo> combined;
  std::vector<LevelPackInfo> levels;
  std::vector<ExtendPackInfo> extends;
  // An empty file name means that there is no such pack; WriteRemoteVersionFile then leaves out
  // the OBBPack element.
  ObbPackInfo obb{};
  int appVersionCode = 0;
  int appSize = 0;
  std::string appVersion = "0";
  std::string appMd5;
  std::string updateUrl;

  // Takes the highest version among plain and combined packs, or 0 if there are none. Packs 3 and
  // 5 with a combined pack for 1 to 7 give 7. Level and extend packs do not count.
  int MaxVersion() const {
    int max = 0;
    for (const PackInfo& p : packs) max = std::max(max, p.version);
    for (const CombinedPackInfo& p : combined) max = std::max(max, p.endVersion);
    return max;
  }
};

// The remote form of the version file: unlike the installation's copy it
// carries sizes, level packs and the package's size, MD5 and update address.
bool WriteRemoteVersionFile(const Release& release, const std::string& path) {
  tinyxml2::XMLDocument doc;
  // doc owns the nodes made from here on, so the raw pointers are not freed by hand and must not
  // outlive it.
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("PackFile");
  doc.InsertEndChild(root);
  root->SetAttribute("max_version", release.MaxVersion());
  root->SetAttribute("app_version_code", release.appVersionCode);
  root->SetAttribute("app_size", release.appSize);
  root->SetAttribute("app_version", release.appVersion.c_str());
  root->SetAttribute("app_md5", release.appMd5.c_str());
  root->SetAttribute("update_url", release.updateUrl.c_str());
  tinyxml2::XMLElement* list = root->InsertNewChildElement("PackInfoList");
  for (const PackInfo& p : release.packs) {
    tinyxml2::XMLElement* e = list->InsertNewChildElement("PackInfo");
    e->SetAttribute("version", p.version);
    SetHeaderAttributes(e, p);
  }
  list = root->InsertNewChildElement("CombinedPackInfoList");
  for (const CombinedPackInfo& p : release.combined) {
    tinyxml2::XMLElement* e = list->InsertNewChildElement("CombinedPackInfo");
    e->SetAttribute("start_version", p.startVersion);
    e->SetAttribute("end_version", p.endVersion);
    SetHeaderAttributes(e, p);
  }
  list = root->InsertNewChildElement("LevelPackInfoList");
  for (const LevelPackInfo& p : release.levels) {
    tinyxml2::XMLElement* e = list->InsertNewChildElement("LevelPackInfo");
    e->SetAttribute("level", p.level);
    SetHeaderAttributes(e, p);
  }
  list = root->InsertNewChildElement("ExtendPackList");
  for (const ExtendPackInfo& p : release.extends) {
    tinyxml2::XMLElement* e = list->InsertNewChildElement("ExtendPack");
    e->SetAttribute("file", p.file);
    SetHeaderAttributes(e, p);
  }
  if (release.obb.file[0]) {
    tinyxml2::XMLElement* e = root->InsertNewChildElement("OBBPack");
    e->SetAttribute("file", release.obb.file);
    SetHeaderAttributes(e, release.obb);
  }
  return doc.SaveFile(path.c_str()) == tinyxml2::XML_SUCCESS;
}

// Replaces the entry with the same key or inserts in key order.
template <typename Pack, typename Key>
void Upsert(std::vector<Pack>& list, const Pack& pack, Key key) {
  // Needs a list sorted by key. Finds the first entry not below the new key: with 1, 3 and 4, a
  // new 3 replaces the old one and a new 2 goes in before the 3. If there is none, inserting at
  // end() appends.
  auto at = std::find_if(list.begin(), list.end(), [&](const Pack& p) { return key(p) >= key(pack); });
  if (at != list.end() && key(*at) == key(pack)) {
    *at = pack;
  } else {
    list.insert(at, pack);
  }
}

// The name must be a single path component, because ReleaseVerb appends it to a folder path. Both
// kinds of slash are refused.
bool SafeFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

}  // namespace

// Copies each file as soon as its argument is reached, but changes release only in memory. An
// error returns before the version file is written, so files already copied stay in OUT while the
// index keeps its earlier content.
int ReleaseVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack release OUT [ENTRY...] [SETTING...]\n"
      "Publishes packs into the update server folder OUT: copies each file into\n"
      "the patchs/ layout the client downloads from and writes OUT/pack_version.xml\n"
      "(an existing one is extended: entries of the same version, start, level\n"
      "or file are replaced).\n"
      "entries:\n"
      "  --pack V DB          incremental pack V        patchs/V/main.sldb\n"
      "  --combined S E DB    one pack for S..E         patchs/cS_E/main.sldb\n"
      "  --level L DB         content from level L on   patchs/levelL/main.sldb\n"
      "  --extend DB          a whole content database  patchs/extend/NAME\n"
      "  --obb DB             the expansion database    patchs/obb/NAME\n"
      "  --app CODE APK       application package       patchs/appCHANNEL/CODE/quillharbor.apk\n"
      "settings (before the entries they concern):\n"
      "  --channel C          channel of --app (default empty)\n"
      "  --app-version NAME   the package's version name\n"
      "  --update-url URL     the address scripts show for a manual update\n";
  if (WantsHelp(args) || args.empty()) return UsageOf(!args.empty(), kHelp);
  const std::string out = args[0];
  Release release;
  const std::string versionPath = out + "/pack_version.xml";
  if (PathTool::IsFileExsit(versionPath.c_str())) {
    std::string text;
    std::FILE* in = std::fopen(versionPath.c_str(), "rb");
    char chunk[4096];
    std::size_t got;
    while (in && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
    if (in) std::fclose(in);
    PackVersionFile existing;
    // Stops instead of going on with an empty Release, since the rewrite at the end would drop the
    // existing entries.
    if (!existing.LoadFromData(text.data(), text.size())) {
      std::fprintf(stderr, "gamecore-pack: %s is not a version file\n", versionPath.c_str());
      return 1;
    }
    release.packs = existing.GetPacks();
    release.combined = existing.GetCombinedPacks();
    release.levels = existing.GetLevelPacks();
    release.extends = existing.GetExtendPacks();
    release.obb = existing.GetObbPack();
    release.appVersionCode = existing.GetAppVersionCode();
    release.appSize = existing.GetAppSize();
    release.appVersion = existing.GetAppVersion();
    release.appMd5 = existing.GetAppMd5();
    release.updateUrl = existing.GetUpdateUrl();
  }
  std::string channel;
  int published = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A reference to the element, not to the index: it still names the option after i has moved
    // on, which the count at the bottom of the loop needs.
    const std::string& a = args[i];
    // Counts the arguments after this one. With 4 arguments and i = 1, left is 2, enough for
    // --pack V DB. With too few, no branch matches and the final else reports the usage.
    const std::size_t left = args.size() - i - 1;
    Published p;
    if (a == "--channel" && left >= 1) {
      channel = args[++i];
      // The channel becomes part of a folder name below patchs, so it must not add path levels.
      if (channel.find('/') != std::string::npos || channel.find("..") != std::string::npos)
        return UsageOf(false, kHelp);
    } else if (a == "--app-version" && left >= 1) {
      release.appVersion = args[++i];
    } else if (a == "--update-url" && left >= 1) {
      release.updateUrl = args[++i];
    } else if (a == "--app" && left >= 2) {
      int code = 0;
      if (!ParseNumber(args[i + 1], code)) return UsageOf(false, kHelp);
      const std::string relative = "patchs/app" + channel + "/" + std::to_string(code) + "/quillharbor.apk";
      if (!Publish(args[i + 2], out, relative, &p)) return 1;
      release.appVersionCode = code;
      release.appSize = p.size;
      release.appMd5 = p.md5;
      i += 2;
    } else if (a == "--pack" && left >= 2) {
      PackInfo pack{};
      if (!ParseNumber(args[i + 1], pack.version) || pack.version < 1) return UsageOf(false, kHelp);
      const std::string subDir = std::to_string(pack.version);
      if (!Publish(args[i + 2], out, "patchs/" + subDir + "/main.sldb", &p)) return 1;
      FillHeader(pack, subDir, p);
      Upsert(release.packs, pack, [](const PackInfo& x) { return x.version; });
      i += 2;
    } else if (a == "--combined" && left >= 3) {
      CombinedPackInfo pack{};
      if (!ParseNumber(args[i + 1], pack.startVersion) || !ParseNumber(args[i + 2], pack.endVersion) ||
          pack.startVersion < 1 || pack.endVersion < pack.startVersion)
        return UsageOf(false, kHelp);
      const std::string subDir = "c" + args[i + 1] + "_" + args[i + 2];
      if (!Publish(args[i + 3], out, "patchs/" + subDir + "/main.sldb", &p)) return 1;
      FillHeader(pack, subDir, p);
      // Keyed by the start version alone: a pack for 1 to 8 replaces one for 1 to 5.
      Upsert(release.combined, pack, [](const CombinedPackInfo& x) { return x.startVersion; });
      i += 3;
    } else if (a == "--level" && left >= 2) {
      LevelPackInfo pack{};
      if (!ParseNumber(args[i + 1], pack.level)) return UsageOf(false, kHelp);
      const std::string subDir = "level" + args[i + 1];
      if (!Publish(args[i + 2], out, "patchs/" + subDir + "/main.sldb", &p)) return 1;
      FillHeader(pack, subDir, p);
      Upsert(release.levels, pack, [](const LevelPackInfo& x) { return x.level; });
      i += 2;
    } else if ((a == "--extend" || a == "--obb") && left >= 1) {
      const std::string name = BaseName(args[i + 1]);
      const std::string subDir = a == "--extend" ? "extend" : "obb";
      if (!SafeFileName(name) || !Publish(args[i + 1], out, "patchs/" + subDir + "/" + name, &p)) return 1;
      if (a == "--extend") {
        ExtendPackInfo pack{};
        FillHeader(pack, subDir, p);
        SetText(pack.file, sizeof pack.file, name);
        // The key is a std::string so that names are compared as text; plain char arrays would
        // compare addresses.
        Upsert(release.extends, pack, [](const ExtendPackInfo& x) { return std::string(x.file); });
      } else {
        release.obb = ObbPackInfo{};
        FillHeader(release.obb, subDir, p);
        SetText(release.obb.file, sizeof release.obb.file, name);
      }
      i += 1;
    } else {
      return UsageOf(false, kHelp);
    }
    if (a != "--channel" && a != "--app-version" && a != "--update-url") ++published;
  }
  // If only settings were given, no Publish call has run, so OUT is created here before the file
  // is saved.
  if (!PathTool::CreateDirectoryInDisk(out.c_str()) || !WriteRemoteVersionFile(release, versionPath)) {
    std::fprintf(stderr, "gamecore-pack: cannot write %s\n", versionPath.c_str());
    return 1;
  }
  std::fprintf(stderr, "gamecore-pack: published %d files into %s (max_version %d)\n", published, out.c_str(),
               release.MaxVersion());
  return 0;
}

}  // namespace pack
