// Thin static wrapper over BSD sockets for the game-server connection, with a
// connect that gives up after a time-out. Stateless; any thread may call it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

struct sockaddr_in;

class PISocket {
 public:
  // Ignores SIGPIPE so that writing to a closed peer fails instead of ending
  // the process. Returns 0.
  static int Startup();
  static int Cleanup();

  static int Socket(int family, int type, int protocol);
  // Closes fd when it is a descriptor (>= 0); returns close()'s result or 0.
  static int Close(int fd);
  static int Connect(int fd, const sockaddr_in* address);
  // Connects to an IPv4 address, waiting at most milliseconds. Returns the
  // connected descriptor, still non-blocking, or -1 with no descriptor left open.
  static int Connect(const sockaddr_in* address, unsigned int milliseconds);
  static ssize_t Send(int fd, const void* bytes, size_t length, int flags);
  static ssize_t Recv(int fd, void* bytes, size_t length, int flags);
  static int Errno();
  static int Ioctl(int fd, unsigned long request, void* argument);
  // Bytes ready to read, or -1 when the query fails.
  static int Available(int fd);
  static int GetSockopt(int fd, int level, int option, void* destination, socklen_t* length);
};
