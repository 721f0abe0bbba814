// The world of the update tests: a scratch installation (package folder,
// external storage, writable folder) wired into the file service, the
// resource service running its workers, a recording script caller, a host that
// records installs, nginx and the fault server on loopback, and gamecore-pack
// to make content and update folders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpPeers.h"
#include "content/ContentDatabaseSet.h"
#include "content/VersionManager.h"
#include "script/IScriptCaller.h"

namespace update_test {

// One value pushed to a script call.
struct Value {
  enum Kind { kInt, kFloat, kBool, kString, kNil } kind;
  double number = 0;
  std::string text;
};

// Records each handler call with its arguments; handlers are plain ids.
class RecordingCaller : public IScriptCaller {
 public:
  struct Call {
    int handler;
    std::vector<Value> args;
  };

  bool PushGlobalFunction(const char*) override { return true; }
  bool PushFunctionByHandler(int) override { return true; }
  void PushInt(int value) override { m_pushed.push_back({Value::kInt, double(value), ""}); }
  void PushFloat(double value) override { m_pushed.push_back({Value::kFloat, value, ""}); }
  void PushBoolean(bool value) override { m_pushed.push_back({Value::kBool, value ? 1.0 : 0.0, ""}); }
  void PushString(const char* text) override { m_pushed.push_back({Value::kString, 0, text}); }
  void PushString(const char* bytes, std::size_t length) override {
    m_pushed.push_back({Value::kString, 0, std::string(bytes, length)});
  }
  void PushNil() override { m_pushed.push_back({Value::kNil, 0, ""}); }
  int ExecuteFunction(int) override { return 0; }
  int ExecuteFunctionByHandler(int handler, int numArgs) override;
  void Clean() override { m_pushed.clear(); }
  void RemoveHandler(int handler) override { removed.push_back(handler); }

  std::vector<Call> calls;
  std::vector<int> removed;

 private:
  std::vector<Value> m_pushed;
};

// An update handler report: (code, ok, finished, fraction, speed).
struct Report {
  int code;
  bool ok;
  bool finished;
  double fraction;
  double speed;
};

class TestHost : public IVersionHost {
 public:
  int GetAppVersionCode() override { return versionCode; }
  std::string getExpansionDBPath() override { return expansionPath; }
  void InstallPackage(const std::string& path) override { installed.push_back(path); }

  int versionCode = 3;
  std::string expansionPath;
  std::vector<std::string> installed;
};

// Log lines seen while a test runs.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool Contains(const std::string& text) const;

 private:
  static void Hook(const char* line, void* self);
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

std::string PackTool();
// Runs gamecore-pack with the arguments (already quoted); true on exit 0.
bool Pack(const std::string& arguments);
std::string Q(const std::string& text);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// Bytes that do not compress, as text.
std::string Noise(std::size_t n, unsigned seed);

class UpdateFixture : public ::testing::Test {
 protected:
  // Handler ids the tests register.
  static constexpr int kUpdateHandler = 11;
  static constexpr int kVersionHandler = 12;

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Paths inside this test's installation and servers.
  std::string Package(const std::string& name) const { return m_root + "/pkg/assets/" + name; }
  std::string External(const std::string& name) const { return m_root + "/ext/" + name; }
  std::string Served(const std::string& name) const { return m_root + "/www/" + name; }
  std::string Work(const std::string& name) const { return m_root + "/work/" + name; }

  // Makes a content folder holding files (path, text) and packs it into a
  // folder of databases named like the folder; returns that folder.
  std::string BuildContent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                           int version);

  // Pumps the resource service until done() or a bounded wait ends.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000);
  // Pumps until the update handler got a report with code that is finished or failed.
  bool WaitForOutcome(int code);
  std::vector<Report> Reports() const;
  std::vector<Report> ReportsOf(int code) const;
  // The arguments of the last version handler call.
  std::vector<Value> LastVersionCall() const;

  // The text of a content file as the databases give it; empty when absent.
  std::string ReadContent(const char* path);

  // A fresh manager (as on the next launch), wired to this test's world.
  void Relaunch();

  VersionManager* m_manager = nullptr;
  std::unique_ptr<ContentDatabaseSet> m_databases;
  RecordingCaller m_caller;
  TestHost m_host;
  std::string m_root;

  static httptest::ScratchDir* s_dir;
  static httptest::ServerProcess* s_nginx;
  static httptest::ServerProcess* s_faults;
  static int s_counter;
};

}  // namespace update_test
