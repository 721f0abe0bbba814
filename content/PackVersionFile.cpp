/*
 * Keeps the list of update packs in memory, reads and writes it as XML, and works out which packs
 * lead from one version to the latest. Loading runs from Load through LoadFromData to ParseXML,
 * each failure to read or parse leaving empty lists and default root values. The lookups use
 * binary search or stop early, so packs must be in ascending version order, combined packs in
 * ascending start order and level packs in ascending level order. Nothing here sorts them: the
 * order comes from the file and from the sequence of Add calls.
 */
#include "content/PackVersionFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/FileService.h"
#include "engine/Log.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Copies at most size - 1 bytes so that the field stays terminated.
void CopyText(char* field, std::size_t size, const char* text) {
  // Clearing first supplies the terminator and leaves a null text as an empty field. A 4-byte
  // field given "abcdef" ends up as "abc" and a zero.
  std::memset(field, 0, size);
  if (text) std::strncpy(field, text, size - 1);
}

// The array's length is deduced from the field itself, so the limit cannot drift from the
// declaration.
template <std::size_t N>
void ReadText(const XMLElement* element, const char* name, char (&field)[N]) {
  CopyText(field, N, element->Attribute(name));
}

// The fallback covers both a missing attribute and one that is not a number.
int ReadInt(const XMLElement* element, const char* name, int fallback) {
  return element->IntAttribute(name, fallback);
}

// sub_dir, md5 and size, common to every record.
void ReadHeader(const XMLElement* element, PackInfo& pack) {
  ReadText(element, "sub_dir", pack.subDir);
  ReadText(element, "md5", pack.md5);
  pack.size = ReadInt(element, "size", 0);
}

// Only for plain records without constructors or owned memory, because every byte is overwritten.
template <typename T>
T Zeroed() {
  T value;
  std::memset(&value, 0, sizeof value);
  return value;
}

// Appends one zeroed and then filled record per matching element, in document order, which is the
// order the searches later depend on. A missing list adds nothing, so optional lists need no check
// by the caller.
template <typename Record, typename Fill>
void ReadList(const XMLElement* root, const char* listName, const char* itemName, std::vector<Record>& out,
              Fill fill) {
  const XMLElement* list = root->FirstChildElement(listName);
  if (!list) return;
  for (const XMLElement* item = list->FirstChildElement(itemName); item; item = item->NextSiblingElement(itemName)) {
    Record record = Zeroed<Record>();
    fill(item, record);
    out.push_back(record);
  }
}

void WriteHeader(XMLElement* element, const PackInfo& pack) {
  element->SetAttribute("sub_dir", pack.subDir);
  element->SetAttribute("md5", pack.md5);
  element->SetAttribute("size", pack.size);
}

}  // namespace

PackVersionFile::PackVersionFile() : m_obb(Zeroed<ObbPackInfo>()) {}

void PackVersionFile::ResetRoot() {
  m_maxVersion = 0;
  m_lastEndCombinedVersion = 1;
  m_packLevel = 0;
  m_appVersionCode = 0;
  m_appSize = 0;
  m_appVersion = "0";
  m_appMd5.clear();
  m_installTime.clear();
  m_updateUrl.clear();
}

// Empties the record lists only; the root values need ResetRoot, which is why the load paths call
// both.
void PackVersionFile::Clear() {
  m_packs.clear();
  m_combinedPacks.clear();
  m_levelPacks.clear();
  m_extendPacks.clear();
}

bool PackVersionFile::Load(const char* path) {
  unsigned long size = 0;
  // The returned array belongs to this method, which frees it once the parser has finished with
  // it.
  unsigned char* bytes = path ? engine::FileService::sharedFileService()->getFileData(path, "r", &size) : nullptr;
  if (!bytes) {
    engine::Log("LL_ERROR: PackVersionFile::Load: cannot read %s", path ? path : "(null)");
    Clear();
    ResetRoot();
    return false;
  }
  const bool ok = LoadFromData(reinterpret_cast<const char*>(bytes), size);
  delete[] bytes;
  return ok;
}

bool PackVersionFile::LoadFromData(const char* data, std::size_t length) {
  XMLDocument document;
  // The length is passed on, so the data needs no terminating zero; empty data counts as a parse
  // failure.
  if (!data || document.Parse(data, length) != tinyxml2::XML_SUCCESS) {
    engine::Log("LL_ERROR: PackVersionFile::LoadFromData: the version file does not parse");
    Clear();
    ResetRoot();
    return false;
  }
  return ParseXML(document);
}

// Old contents go first, so a reload never mixes two files. The fallbacks for absent attributes
// match the values ResetRoot sets.
bool PackVersionFile::ParseXML(XMLDocument& document) {
  Clear();
  ResetRoot();
  const XMLElement* root = document.RootElement();
  if (!root) return false;
  m_maxVersion = ReadInt(root, "max_version", 0);
  m_lastEndCombinedVersion = ReadInt(root, "last_end_combined_version", 1);
  m_packLevel = ReadInt(root, "pack_level", 0);
  m_appVersionCode = ReadInt(root, "app_version_code", 0);
  m_appSize = ReadInt(root, "app_size", 0);
  const char* text = root->Attribute("app_version");
  m_appVersion = text ? text : "0";
  text = root->Attribute("app_md5");
  m_appMd5 = text ? text : "";
  text = root->Attribute("install_time");
  m_installTime = text ? text : "";
  text = root->Attribute("update_url");
  m_updateUrl = text ? text : "";

  // The one list that must be present, though it may be empty. On this failure the root values
  // read above stay set.
  if (!root->FirstChildElement("PackInfoList")) {
    engine::Log("LL_ERROR: PackVersionFile::ParseXML: no PackInfoList");
    return false;
  }
  ReadList(root, "PackInfoList", "PackInfo", m_packs, [](const XMLElement* e, PackInfo& p) {
    p.version = ReadInt(e, "version", 0);
    ReadHeader(e, p);
  });
  ReadList(root, "CombinedPackInfoList", "CombinedPackInfo", m_combinedPacks,
           [](const XMLElement* e, CombinedPackInfo& p) {
             p.startVersion = ReadInt(e, "start_version", 0);
             p.endVersion = ReadInt(e, "end_version", 0);
             ReadHeader(e, p);
           });
  ReadList(root, "LevelPackInfoList", "LevelPackInfo", m_levelPacks, [](const XMLElement* e, LevelPackInfo& p) {
    p.level = ReadInt(e, "level", 0);
    ReadHeader(e, p);
  });
  ReadList(root, "ExtendPackList", "ExtendPack", m_extendPacks, [](const XMLElement* e, ExtendPackInfo& p) {
    ReadText(e, "file", p.file);
    ReadHeader(e, p);
  });
  // The element is optional, and an empty file name afterwards means there is none; Save tests the
  // same thing before writing it.
  m_obb = Zeroed<ObbPackInfo>();
  if (const XMLElement* obb = root->FirstChildElement("OBBPack")) {
    ReadText(obb, "file", m_obb.file);
    ReadHeader(obb, m_obb);
  }
  return true;
}

bool PackVersionFile::Save(const char* path) const {
  XMLDocument document;
  document.InsertFirstChild(document.NewDeclaration());
  XMLElement* root = document.NewElement("PackFile");
  document.InsertEndChild(root);
  root->SetAttribute("max_version", m_maxVersion);
  root->SetAttribute("last_end_combined_version", m_lastEndCombinedVersion);
  root->SetAttribute("pack_level", m_packLevel);
  root->SetAttribute("app_version_code", m_appVersionCode);
  root->SetAttribute("app_version", m_appVersion.c_str());
  root->SetAttribute("install_time", m_installTime.c_str());

  XMLElement* packs = root->InsertNewChildElement("PackInfoList");
  for (const PackInfo& p : m_packs) {
    XMLElement* e = packs->InsertNewChildElement("PackInfo");
    e->SetAttribute("version", p.version);
    e->SetAttribute("sub_dir", p.subDir);
    e->SetAttribute("md5", p.md5);
  }
  XMLElement* combined = root->InsertNewChildElement("CombinedPackInfoList");
  for (const CombinedPackInfo& p : m_combinedPacks) {
    XMLElement* e = combined->InsertNewChildElement("CombinedPackInfo");
    e->SetAttribute("start_version", p.startVersion);
    e->SetAttribute("end_version", p.endVersion);
    WriteHeader(e, p);
  }
  XMLElement* extend = root->InsertNewChildElement("ExtendPackList");
  for (const ExtendPackInfo& p : m_extendPacks) {
    XMLElement* e = extend->InsertNewChildElement("ExtendPack");
    e->SetAttribute("file", p.file);
    WriteHeader(e, p);
  }
  if (m_obb.file[0]) {
    XMLElement* e = root->InsertNewChildElement("OBBPack");
    e->SetAttribute("file", m_obb.file);
    WriteHeader(e, m_obb);
  }
  if (!path || document.SaveFile(path) != tinyxml2::XML_SUCCESS) {
    engine::Log("LL_ERROR: PackVersionFile::Save: cannot write %s", path ? path : "(null)");
    return false;
  }
  return true;
}

// The latest pack is the last one listed, not the one matching m_maxVersion. When there is none,
// out is left untouched.
bool PackVersionFile::GetLatestPack(PackInfo& out) const {
  if (m_packs.empty()) return false;
  out = m_packs.back();
  return true;
}

bool PackVersionFile::GetPack(int version, PackInfo& out) const {
  // The search stops at the first version not below the wanted one, so equality still has to be
  // checked: with 3, 5 and 8, asking for 6 lands on 8 and fails.
  auto it = std::lower_bound(m_packs.begin(), m_packs.end(), version,
                             [](const PackInfo& p, int v) { return p.version < v; });
  if (it == m_packs.end() || it->version != version) return false;
  out = *it;
  return true;
}

bool PackVersionFile::GetCombinedPackWithStartVer(int startVersion, CombinedPackInfo& out) const {
  auto it = std::lower_bound(m_combinedPacks.begin(), m_combinedPacks.end(), startVersion,
                             [](const CombinedPackInfo& p, int v) { return p.startVersion < v; });
  if (it == m_combinedPacks.end() || it->startVersion != startVersion) return false;
  out = *it;
  return true;
}

bool PackVersionFile::GetLevelPack(int level, LevelPackInfo& out) const {
  for (const LevelPackInfo& p : m_levelPacks) {
    if (p.level == level) {
      out = p;
      return true;
    }
    // Levels ascend, so nothing further on can match: with 1, 3 and 5, asking for 4 stops at 5.
    if (p.level > level) break;
  }
  return false;
}

// Adds to whatever out already holds, unlike GetDiffPacks, which clears it first. The result is
// true even when no level is higher.
bool PackVersionFile::GetDiffLevelPacks(int level, std::vector<LevelPackInfo>& out) const {
  for (const LevelPackInfo& p : m_levelPacks) {
    if (p.level > level) out.push_back(p);
  }
  return true;
}

// Lists the packs to apply, in order, to get from version to the latest, preferring a combined
// pack wherever one starts. With packs 1 to 10 and a combined pack 3 to 6, version 1 gives pack 2,
// the combined pack, then packs 7 to 10. False means there is nothing newer.
bool PackVersionFile::GetDiffPacks(int version, std::vector<DiffPackInfo>& out) const {
  out.clear();
  if (m_packs.empty() || version >= m_packs.back().version) return false;
  // Wider than int so that adding 1 cannot overflow, even at the largest int version.
  const long long latest = m_packs.back().version;
  // Jumps from one listed version to the next instead of counting through
  // every number, so a remote file naming a huge version cannot stall us.
  long long v = static_cast<long long>(version) + 1;
  while (v <= latest) {
    auto combined = std::lower_bound(m_combinedPacks.begin(), m_combinedPacks.end(), v,
                                     [](const CombinedPackInfo& p, long long x) { return p.startVersion < x; });
    auto pack = std::lower_bound(m_packs.begin(), m_packs.end(), v,
                                 [](const PackInfo& p, long long x) { return p.version < x; });
    // One past the latest stands for "none left", so an exhausted list loses the minimum below. If
    // both are exhausted, the break comes before either end iterator is dereferenced.
    const long long nextCombined = combined != m_combinedPacks.end() ? combined->startVersion : latest + 1;
    const long long nextPack = pack != m_packs.end() ? pack->version : latest + 1;
    v = std::min(nextCombined, nextPack);
    if (v > latest) break;
    DiffPackInfo diff;
    // Just one of the pack members is filled per entry, so the others must read as zeros.
    std::memset(&diff, 0, sizeof diff);
    // A tie goes to the combined pack, which replaces the single packs it spans: one from 3 to 6
    // moves v from 3 to 7.
    if (v == nextCombined) {
      diff.kind = kDiffPackCombined;
      diff.combined = *combined;
      // An end before the start would otherwise revisit the same version.
      v = std::max(v + 1, static_cast<long long>(combined->endVersion) + 1);
    } else {
      diff.kind = kDiffPackIncremental;
      diff.pack = *pack;
      v += 1;
    }
    out.push_back(diff);
  }
  return true;
}

// Each kind advances its own root value, and max never lowers it. A combined pack raises
// m_maxVersion to its end version, while a level pack leaves it alone. Records are appended as
// they come, so the caller must add them in ascending order.
void PackVersionFile::AddDiffPack(const DiffPackInfo& diff) {
  switch (diff.kind) {
    case kDiffPackIncremental:
      m_maxVersion = std::max(m_maxVersion, diff.pack.version);
      m_packs.push_back(diff.pack);
      break;
    case kDiffPackCombined:
      m_lastEndCombinedVersion = std::max(m_lastEndCombinedVersion, diff.combined.endVersion);
      m_maxVersion = std::max(m_maxVersion, diff.combined.endVersion);
      m_combinedPacks.push_back(diff.combined);
      break;
    case kDiffPackLevel:
      m_packLevel = std::max(m_packLevel, diff.levelPack.level);
      m_levelPacks.push_back(diff.levelPack);
      break;
    default:
      break;
  }
}

// Takes the next version number and names the folder after it: from 7, the pack gets version 8 and
// sub_dir "8". The caller receives a copy, so later changes to it do not reach the stored record.
PackInfo PackVersionFile::AddNewPack() {
  PackInfo pack = Zeroed<PackInfo>();
  ++m_maxVersion;
  pack.version = m_maxVersion;
  std::snprintf(pack.subDir, sizeof pack.subDir, "%d", m_maxVersion);
  m_packs.push_back(pack);
  return pack;
}

// Undoes one AddNewPack, so it must run while that record is still the last in the list: version 8
// goes and m_maxVersion returns to 7.
void PackVersionFile::RemoveLastAddPack() {
  --m_maxVersion;
  if (!m_packs.empty()) m_packs.pop_back();
}
