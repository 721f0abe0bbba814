// The result of one resource request as handed to its listeners, with the
// request kinds and result codes. Filled on the resource worker, read on the
// GL thread after delivery.
#pragma once

class Task;

// Request kinds; no other kind is executed.
enum ResRequestType {
  RES_REQUEST_FILE = 0,
  RES_REQUEST_HTTP = 1,
  RES_REQUEST_DOWNLOAD = 2,
  RES_REQUEST_TASK = 4,
};

// Result codes: a listener counts a request as successful exactly on RES_STATUS_OK.
enum ResLoadStatus {
  RES_STATUS_OK = 0,
  RES_STATUS_RUNNING = 1,  // for a task: Do() reported failure
  RES_STATUS_NOT_FOUND = 2,  // also "still waiting"
  RES_STATUS_NO_MEMORY = 4,
  RES_STATUS_HTTP_FAILED = 5,
};

struct ResLoadInfo {
  int kind = RES_REQUEST_FILE;
  int status = RES_STATUS_NOT_FOUND;
  // File or response bytes (new[]; binary reads carry no terminating zero, the
  // MemTool blocks do), or for a task the Task itself. A listener may take the
  // bytes by clearing data and size.
  void* data = nullptr;
  unsigned int size = 0;

  unsigned char* GetBytes() const { return static_cast<unsigned char*>(data); }
  Task* GetTask() const { return kind == RES_REQUEST_TASK ? static_cast<Task*>(data) : nullptr; }
};
