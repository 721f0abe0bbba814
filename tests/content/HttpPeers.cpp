/*
 * Runs nginx and a Python script as child processes that serve HTTP on the loopback address, and
 * makes repeatable test bytes. A start method settles the port, forks, and succeeds only once a
 * connection is accepted. The process id and port it stores are what Stop and Url later use, so a
 * start must come first.
 */
#include "HttpPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace httptest {

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning so that a server can bind the number; 0 means failure.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool WaitForPort(int port, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ServerProcess::StartNginx(const std::string& root, const std::string& work) {
  const char* nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : nullptr;
  if (!nginx) return false;
  m_port = FreeLoopbackPort();
  const std::string conf = work + "/nginx.conf";
  std::ofstream out(conf);
  // Keeps nginx in the forked process itself, so that m_pid names the server that Stop signals and
  // waits for.
  out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "pid " << work << "/nginx.pid;\nerror_log " << work << "/error.log;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n  access_log off;\n"
      << "  client_body_temp_path " << work << "/body;\n  proxy_temp_path " << work << "/proxy;\n"
      << "  fastcgi_temp_path " << work << "/fastcgi;\n  uwsgi_temp_path " << work << "/uwsgi;\n"
      << "  scgi_temp_path " << work << "/scgi;\n"
      << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << root << ";\n  }\n}\n";
  // The configuration must be flushed to disk before the child reads it.
  out.close();
  m_pid = fork();
  if (m_pid == 0) {
    execl(nginx, nginx, "-p", work.c_str(), "-c", conf.c_str(), "-e", (work + "/error.log").c_str(),
          static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  return m_pid > 0 && WaitForPort(m_port, 5000);
}

bool ServerProcess::StartFaultServer(const std::string& root) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string script = GAMECORE_SOURCE_DIR "/tests/content/http_fault_server.py";
  m_pid = fork();
  if (m_pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp("python3", "python3", script.c_str(), root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // If the parent kept the write end open, a child that died without printing a port would leave
  // the read below waiting forever.
  close(fds[1]);
  std::FILE* in = fdopen(fds[0], "r");
  if (!in) {
    close(fds[0]);
    return false;
  }
  if (std::fscanf(in, "%d", &m_port) != 1) m_port = 0;
  std::fclose(in);
  return m_pid > 0 && m_port > 0 && WaitForPort(m_port, 5000);
}

void ServerProcess::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  // A second Stop then signals nothing.
  m_pid = -1;
}

std::string ServerProcess::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<unsigned char> PatternBytes(std::size_t n, unsigned seed) {
  std::vector<unsigned char> bytes(n);
  // Seed 0 gives state 1, since a xorshift state of 0 would never change; the first byte is then
  // 0x21, the low byte of 0x42021.
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<unsigned char>(x);
  }
  return bytes;
}

}  // namespace httptest
