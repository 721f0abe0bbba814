// The engine's file access: whole-file reads from the application package (a zip
// with an "assets/" folder, or a plain folder on desktop) and the file system,
// the writable and external storage folders, and the database mode the content
// store installs. One per process; reads may come from the GL thread and the
// resource worker (each with its own scratch path), set-up from the GL thread
// before the workers start.
#pragma once

#include <string>

namespace engine {

// The content store installs one of these to serve reads in database mode.
class IDatabaseFileSource {
 public:
  virtual ~IDatabaseFileSource() = default;
  // Returns the file's bytes (new[], owned by the caller; one extra zero byte
  // after them for a one-character mode such as "r") or null when not found.
  virtual unsigned char* getFileDataFromDB(const char* path, unsigned long* size, const char* mode,
                                           bool scratchChoice) = 0;
};

class FileService {
 public:
  static FileService* sharedFileService();
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Plain read: a path beginning with '/' from the file system, any other from
  // the application package. Null on failure; the buffer is new[] and owned by
  // the caller, with one extra zero byte for a one-character mode. A package
  // name with a ".." component is refused.
  unsigned char* getFileData(const char* path, const char* mode, unsigned long* size);

  // The content read: from the database source when database mode is on,
  // otherwise a plain read of the full path. Same ownership as getFileData.
  unsigned char* getFileData1(const char* name, const char* mode, unsigned long* size, bool scratchChoice);

  // '/'-rooted names as they are; others prefixed with the resource directory.
  // The result lives in the scratch string chosen by scratchChoice.
  const std::string& fullPathForFilename(const char* name, bool scratchChoice);

  void useSqlite(bool on);
  bool isInSqlite() const;
  // Borrowed; must outlive database mode.
  void setDatabaseSource(IDatabaseFileSource* source);

  // The application package: a zip archive or a folder holding "assets/".
  // The archive is opened once, here; false (and no package) when it cannot be.
  bool setPackagePath(const std::string& path);
  const std::string& getPackagePath() const;
  void setResourceDirectory(const std::string& directory);  // "assets/" by default
  const std::string& getResourceDirectory() const;

  // Folders that end with '/'. Unless set, both sit under the host's data
  // folder ("writable/" and "external/"), created when first asked for.
  std::string getWritablePath() const;
  std::string getExternalStoragePath() const;
  void setWritablePath(const std::string& path);
  void setExternalStoragePath(const std::string& path);
  // The folder the host gives for the process's own files; on desktop the
  // default is $GAMECORE_DATA_DIR, else "gamecore-data/" in the working folder.
  void setHostDataFolder(const std::string& folder);

  // A '/'-rooted path is looked up in the file system, any other in the package.
  bool isFileExist(const std::string& path) const;
  bool isDirectoryExist(const std::string& path) const;
  // Creates the folder and any missing parents. File-system paths only.
  bool createDirectory(const std::string& path);
  // Removes the folder and everything in it, without running a shell and
  // without following links out of it. False when it does not exist.
  bool removeDirectory(const std::string& path);
  // Replaces the file's content; false when it cannot be written completely.
  bool writeBytesToFile(const unsigned char* bytes, unsigned long size, const std::string& path);

  // When on (the default), failed plain reads log "Get data from file(%s) failed!".
  void setPopupNotify(bool on);
  bool isPopupNotify() const;

 private:
  FileService();
  struct Impl;
  Impl* m_impl;
};

}  // namespace engine
