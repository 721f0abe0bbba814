/*
 * Wraps the BSD socket calls and builds a connect with a time limit from them: a non-blocking
 * socket, a connect that does not wait, a select for writability, then the socket's pending error.
 * The descriptor it hands out stays non-blocking, so the Send and Recv made on it later can fail
 * with EAGAIN instead of waiting.
 */
#include "net/PISocket.h"

#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

int PISocket::Startup() {
  // The setting is process-wide, not per socket.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

int PISocket::Cleanup() { return 0; }

int PISocket::Socket(int family, int type, int protocol) { return socket(family, type, protocol); }

int PISocket::Close(int fd) { return fd >= 0 ? close(fd) : 0; }

int PISocket::Connect(int fd, const sockaddr_in* address) {
  return connect(fd, reinterpret_cast<const sockaddr*>(address), sizeof(sockaddr_in));
}

int PISocket::Connect(const sockaddr_in* address, unsigned int milliseconds) {
  int fd = Socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // select() cannot watch a descriptor beyond its fixed set size.
  if (fd >= FD_SETSIZE) {
    Close(fd);
    return -1;
  }
  int nonBlocking = 1;
  if (Ioctl(fd, FIONBIO, &nonBlocking) != 0) {
    Close(fd);
    return -1;
  }
  // A non-blocking connect reports EINPROGRESS; the outcome is read below.
  Connect(fd, address);

  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  timeval wait;
  // tv_usec has to stay below one million, so whole seconds are split off: 2500 ms gives 2 s and
  // 500000 us.
  wait.tv_sec = milliseconds / 1000;
  wait.tv_usec = (milliseconds % 1000) * 1000;
  if (select(fd + 1, nullptr, &writable, nullptr, &wait) > 0 && FD_ISSET(fd, &writable)) {
    // A refused connect makes the socket writable too. Only SO_ERROR tells the two apart: 0 means
    // connected.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (GetSockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0) return fd;
  }
  Close(fd);
  return -1;
}

ssize_t PISocket::Send(int fd, const void* bytes, size_t length, int flags) {
  return send(fd, bytes, length, flags);
}

ssize_t PISocket::Recv(int fd, void* bytes, size_t length, int flags) {
  return recv(fd, bytes, length, flags);
}

// Read it directly after the failed call, since a later library call may overwrite errno.
int PISocket::Errno() { return errno; }

int PISocket::Ioctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

int PISocket::Available(int fd) {
  int count = 0;
  if (Ioctl(fd, FIONREAD, &count) != 0) return -1;
  return count;
}

int PISocket::GetSockopt(int fd, int level, int option, void* destination, socklen_t* length) {
  return getsockopt(fd, level, option, destination, length);
}
