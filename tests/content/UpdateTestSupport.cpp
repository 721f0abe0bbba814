/*
 * Builds and drives the world the update tests run in. Two loopback servers and a scratch folder
 * live for a whole suite, while each test gets its own numbered folder below the served root, with
 * the file service, resource service and a new manager pointed at it. Tests make content with the
 * pack tool, start work on the manager and pump the resource service until a condition holds.
 * Handler calls end up in RecordingCaller, from which the report helpers read them back. Teardown
 * releases the manager before the database set it points to.
 */
#include "UpdateTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "engine/FileService.h"
#include "engine/Log.h"
#include "resource/ResService.h"

namespace update_test {

int RecordingCaller::ExecuteFunctionByHandler(int handler, int numArgs) {
  Call call{handler, {}};
  // Takes the last numArgs pushed values, or all of them if fewer were pushed: with six pushed and
  // five asked for, the first is dropped. The list is then emptied so nothing leaks into the next
  // call.
  const std::size_t n = std::min<std::size_t>(m_pushed.size(), std::size_t(numArgs));
  call.args.assign(m_pushed.end() - static_cast<std::ptrdiff_t>(n), m_pushed.end());
  m_pushed.clear();
  calls.push_back(call);
  return 0;
}

LogCapture::LogCapture() { engine::SetLogLineHook(&LogCapture::Hook, this); }
// Sets the hook to null instead of restoring an earlier one, so use one capture at a time.
LogCapture::~LogCapture() { engine::SetLogLineHook(nullptr, nullptr); }

void LogCapture::Hook(const char* line, void* self) {
  LogCapture* capture = static_cast<LogCapture*>(self);
  // Lines may be logged on another thread while the test calls Contains, so both take the lock.
  std::lock_guard<std::mutex> lock(capture->m_mutex);
  capture->m_lines.push_back(line);
}

bool LogCapture::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::string& line : m_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string PackTool() { return GAMECORE_BINARY_DIR "/tools/gamecore-pack/gamecore-pack"; }
std::string Q(const std::string& text) { return content_test::Quote(text); }

bool Pack(const std::string& arguments) {
  // Starts as a failure, so a command that never reports a status does not count as success.
  int status = -1;
  content_test::RunCommand(Q(PackTool()) + " " + arguments + " 2>/dev/null", &status);
  return status == 0;
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the servers and the pack tool can
  // read the whole file once this returns. Existing text is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as "", just like an empty one; use Exists to tell them apart.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The same size and seed give the same bytes, so tests can call it again to get the expected
// content.
std::string Noise(std::size_t n, unsigned seed) {
  const std::vector<unsigned char> bytes = httptest::PatternBytes(n, seed);
  return std::string(bytes.begin(), bytes.end());
}

httptest::ScratchDir* UpdateFixture::s_dir = nullptr;
httptest::ServerProcess* UpdateFixture::s_nginx = nullptr;
httptest::ServerProcess* UpdateFixture::s_faults = nullptr;
// Not reset between suites, so folder numbers do not repeat within one run.
int UpdateFixture::s_counter = 0;

void UpdateFixture::SetUpTestSuite() {
  s_dir = new httptest::ScratchDir();
  std::filesystem::create_directories(s_dir->File("www"));
  s_nginx = new httptest::ServerProcess();
  // A server that does not start is no failure here; SetUp finds its port closed and skips the
  // test.
  if (!s_nginx->StartNginx(s_dir->File("www"), s_dir->path())) s_nginx->Stop();
  s_faults = new httptest::ServerProcess();
  if (!s_faults->StartFaultServer(s_dir->File("www"))) s_faults->Stop();
}

void UpdateFixture::TearDownTestSuite() {
  delete s_nginx;
  delete s_faults;
  delete s_dir;
}

void UpdateFixture::SetUp() {
  if (!httptest::WaitForPort(s_nginx->port(), 100)) GTEST_SKIP() << "nginx could not be started";
  if (!httptest::WaitForPort(s_faults->port(), 100)) GTEST_SKIP() << "python3 could not run the fault server";
  // One folder per test under the served root, so both servers see its files.
  m_root = s_dir->File("www/t" + std::to_string(++s_counter));
  for (const char* folder : {"pkg/assets", "ext", "writable", "www", "work", "obb"})
    std::filesystem::create_directories(m_root + "/" + folder);
  engine::FileService* files = engine::FileService::sharedFileService();
  files->setExternalStoragePath(m_root + "/ext/");
  files->setWritablePath(m_root + "/writable/");
  ASSERT_TRUE(files->setPackagePath(m_root + "/pkg"));
  ResService* service = ResService::sharedResService();
  service->Start();
  // Matches Served(): for the first test, Served("a") is www/t1/www/a on disk and /t1/www/a on
  // nginx.
  service->SetRemoteUrlPath(s_nginx->Url("/t" + std::to_string(s_counter) + "/www/").c_str());
  m_host.expansionPath = m_root + "/obb/";
  Relaunch();
}

void UpdateFixture::TearDown() {
  VersionManager::releaseInstance();
  ResService::PurgeSharedResService();
  m_databases.reset();
  engine::FileService::sharedFileService()->setPackagePath("");
}

void UpdateFixture::Relaunch() {
  // The old manager holds a raw pointer to the database set, so it must go before the set is
  // replaced. Files on disk, recorded calls and the running service stay; the test itself calls
  // InitLocalFiles.
  VersionManager::releaseInstance();
  m_databases.reset(new ContentDatabaseSet());
  m_manager = VersionManager::sharedManager();
  m_manager->SetScriptCaller(&m_caller);
  m_manager->SetDatabaseSet(m_databases.get());
  m_manager->SetHost(&m_host);
  m_manager->SetAppVersionCheck(true);
  m_manager->SetUpdateCallBack(kUpdateHandler);
}

std::string UpdateFixture::BuildContent(const std::string& name,
                                        const std::vector<std::pair<std::string, std::string>>& files, int version) {
  const std::string source = Work("src_" + name);
  // Files from an earlier call with the same name stay in the source folder and would be packed
  // too, so give each content its own name.
  for (const auto& file : files) WriteText(source + "/" + file.first, file.second);
  const std::string out = Work(name);
  EXPECT_TRUE(Pack("build " + Q(source) + " " + Q(out) + " --version " + std::to_string(version)));
  return out;
}

bool UpdateFixture::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  ResService* service = ResService::sharedResService();
  while (std::chrono::steady_clock::now() < end) {
    // A frame runs before each check, so handlers can fire even if the condition already held. A
    // condition that stays false simply pumps for the given time.
    service->update(0.016f);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<Report> UpdateFixture::Reports() const {
  std::vector<Report> reports;
  for (const RecordingCaller::Call& call : m_caller.calls) {
    // Other handlers and calls without exactly five arguments are passed over. Booleans were
    // recorded as 1 or 0, hence the comparisons with zero.
    if (call.handler != kUpdateHandler || call.args.size() != 5) continue;
    reports.push_back({int(call.args[0].number), call.args[1].number != 0, call.args[2].number != 0,
                       call.args[3].number, call.args[4].number});
  }
  return reports;
}

std::vector<Report> UpdateFixture::ReportsOf(int code) const {
  std::vector<Report> out;
  for (const Report& r : Reports())
    if (r.code == code) out.push_back(r);
  return out;
}

bool UpdateFixture::WaitForOutcome(int code) {
  // Looks at everything recorded so far, so an earlier outcome with this code ends the wait at
  // once; clear m_caller.calls before waiting for a second one. True can also mean a failed step.
  return PumpUntil([&] {
    for (const Report& r : ReportsOf(code))
      if (r.finished || !r.ok) return true;
    return false;
  });
}

// Searches from the newest call back. Empty if there was none, so check the size before indexing.
std::vector<Value> UpdateFixture::LastVersionCall() const {
  for (auto it = m_caller.calls.rbegin(); it != m_caller.calls.rend(); ++it)
    if (it->handler == kVersionHandler) return it->args;
  return {};
}

std::string UpdateFixture::ReadContent(const char* path) {
  unsigned long size = 0;
  unsigned char* bytes = m_databases->getFileDataFromDB(path, &size, "rb", false);
  // An absent file gives null and size 0; a string must not be built from a null pointer, so an
  // empty literal stands in. The returned buffer belongs to the caller and is freed here.
  std::string text(reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const unsigned char*>("")), size);
  delete[] bytes;
  return text;
}

}  // namespace update_test
