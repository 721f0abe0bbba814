// A piece of work run on a resource worker: as a request (its result goes to
// listeners) or fire-and-forget. The service owns a task handed to it and calls
// Free() when done; Do() runs off the GL thread.
#pragma once

class Task {
 public:
  virtual ~Task() = default;
  // True on success.
  virtual bool Do() = 0;
  // Disposes of the task (usually delete this).
  virtual void Free() = 0;
};
