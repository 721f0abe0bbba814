// Real HTTP servers on loopback for the transfer tests: nginx with a generated
// configuration serving a folder, and a Python server that stages faults.
// Each is a child process of the test, ended when its object goes.
#pragma once

#include <string>

#include "TestFiles.h"
#include <sys/types.h>
#include <vector>

namespace httptest {

using testsupport::ScratchDir;

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Serves root with nginx, its configuration and logs under work.
  bool StartNginx(const std::string& root, const std::string& work);
  // The fault server script over root; it reports its own port.
  bool StartFaultServer(const std::string& root);
  void Stop();

  int port() const { return m_port; }
  std::string Url(const std::string& path) const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();
bool WaitForPort(int port, int timeoutMs);

using testsupport::ReadFile;
using testsupport::WriteFile;
// Deterministic bytes that differ at every offset within a period far above
// the test sizes, so a misplaced range shows.
std::vector<unsigned char> PatternBytes(std::size_t n, unsigned seed);

}  // namespace httptest
