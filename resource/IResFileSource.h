// Where the resource worker reads files by name: the content databases in
// database mode, else the resource folder. Borrowed by the service; its reads
// run on the resource worker thread.
#pragma once

class IResFileSource {
 public:
  virtual ~IResFileSource() = default;
  // The whole file (new[], owned by the caller, followed by one zero byte) or
  // null when it cannot be found or read.
  virtual unsigned char* ReadResFile(const char* name, unsigned long* size) = 0;
};
