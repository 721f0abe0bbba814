// Where the resource worker reads files by name: the content databases in
// database mode, else the resource folder. Borrowed by the service; its reads
// run on the resource worker thread.
#pragma once

class IResFileSource {
 public:
  virtual ~IResFileSource() = default;
  // The whole file read in binary mode (new[], owned by the caller) or null
  // when it cannot be found or read. onWorker tells the resource worker's reads
  // from the GL thread's, which must not share scratch state.
  virtual unsigned char* ReadResFile(const char* name, unsigned long* size, bool onWorker) = 0;
};
