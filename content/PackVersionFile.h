// "pack_version.xml": which content packs exist and which this installation
// has applied. A plain value object; the update manager owns the local and the
// remote copy. Not shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

// Text fields keep up to this many bytes of their attribute (and stay
// terminated): the longest value the file's 64-byte fields ever held.
constexpr int kPackTextBytes = 64;
// The expansion database's file name is a full path.
constexpr int kObbFileBytes = 256;

// An incremental pack; the header of every other pack record.
struct PackInfo {
  int version;
  char subDir[kPackTextBytes + 1];
  char md5[kPackTextBytes + 1];
  int size;
};

// One pack that replaces the incremental packs startVersion..endVersion.
struct CombinedPackInfo : PackInfo {
  int startVersion;
  int endVersion;
};

// Content needed from a player level on.
struct LevelPackInfo : PackInfo {
  int level;
};

// A whole content database the application package may lack.
struct ExtendPackInfo : PackInfo {
  char file[kPackTextBytes + 1];
};

// The expansion database; an empty file name means there is none.
struct ObbPackInfo : PackInfo {
  char file[kObbFileBytes + 1];
};

enum DiffPackKind {
  kDiffPackIncremental = 0,
  kDiffPackCombined = 1,
  kDiffPackLevel = 2,
  kDiffPackExtend = 3,
  kDiffPackObb = 4,
};

// One step of an update: kind says which member is meant.
struct DiffPackInfo {
  int kind;
  union {
    PackInfo pack;
    CombinedPackInfo combined;
    LevelPackInfo levelPack;
    ExtendPackInfo extend;
    ObbPackInfo obb;
  };
};

class PackVersionFile {
 public:
  PackVersionFile();

  // Reads path through the file service (absolute: file system; relative: the
  // application package). False when it cannot be read or parsed.
  bool Load(const char* path);
  bool LoadFromData(const char* data, std::size_t length);
  // False when the document lacks "PackInfoList" (root values are read then).
  bool ParseXML(tinyxml2::XMLDocument& document);
  // False when the file cannot be written.
  bool Save(const char* path) const;
  // Empties the four pack lists; the obb record and root values stay.
  void Clear();

  bool GetLatestPack(PackInfo& out) const;
  bool GetPack(int version, PackInfo& out) const;
  bool GetCombinedPackWithStartVer(int startVersion, CombinedPackInfo& out) const;
  bool GetLevelPack(int level, LevelPackInfo& out) const;
  // Appends the level packs above level; always true.
  bool GetDiffLevelPacks(int level, std::vector<LevelPackInfo>& out) const;
  // The steps from version to the latest pack, combined packs preferred over
  // the packs they cover. False (and empty) when there is nothing to do.
  bool GetDiffPacks(int version, std::vector<DiffPackInfo>& out) const;
  // Records an applied step.
  void AddDiffPack(const DiffPackInfo& diff);
  // Appends pack max_version + 1 (sub_dir its number) and returns it.
  PackInfo AddNewPack();
  // Undoes AddNewPack.
  void RemoveLastAddPack();

  const std::vector<PackInfo>& GetPacks() const { return m_packs; }
  const std::vector<CombinedPackInfo>& GetCombinedPacks() const { return m_combinedPacks; }
  const std::vector<LevelPackInfo>& GetLevelPacks() const { return m_levelPacks; }
  const std::vector<ExtendPackInfo>& GetExtendPacks() const { return m_extendPacks; }
  const ObbPackInfo& GetObbPack() const { return m_obb; }
  void SetObbPack(const ObbPackInfo& obb) { m_obb = obb; }

  int GetMaxVersion() const { return m_maxVersion; }
  void SetMaxVersion(int version) { m_maxVersion = version; }
  int GetLastEndCombinedVersion() const { return m_lastEndCombinedVersion; }
  void SetLastEndCombinedVersion(int version) { m_lastEndCombinedVersion = version; }
  int GetPackLevel() const { return m_packLevel; }
  void SetPackLevel(int level) { m_packLevel = level; }
  int GetAppVersionCode() const { return m_appVersionCode; }
  void SetAppVersionCode(int code) { m_appVersionCode = code; }
  int GetAppSize() const { return m_appSize; }
  void SetAppSize(int size) { m_appSize = size; }
  const std::string& GetAppVersion() const { return m_appVersion; }
  void SetAppVersion(const std::string& version) { m_appVersion = version; }
  const std::string& GetAppMd5() const { return m_appMd5; }
  void SetAppMd5(const std::string& md5) { m_appMd5 = md5; }
  const std::string& GetInstallTime() const { return m_installTime; }
  void SetInstallTime(const std::string& time) { m_installTime = time; }
  const std::string& GetUpdateUrl() const { return m_updateUrl; }
  void SetUpdateUrl(const std::string& url) { m_updateUrl = url; }

 private:
  void ResetRoot();

  std::vector<PackInfo> m_packs;                   // ascending by version
  std::vector<CombinedPackInfo> m_combinedPacks;  // ascending by start version
  std::vector<LevelPackInfo> m_levelPacks;         // ascending by level
  std::vector<ExtendPackInfo> m_extendPacks;
  ObbPackInfo m_obb;
  int m_maxVersion = 0;
  int m_lastEndCombinedVersion = 1;
  int m_packLevel = 0;
  int m_appVersionCode = 0;
  int m_appSize = 0;
  std::string m_appVersion = "0";
  std::string m_appMd5;
  std::string m_installTime;
  std::string m_updateUrl;
};
