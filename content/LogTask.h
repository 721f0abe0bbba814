// Posts the previous run's log, with the crash dump left by the crash handler
// (deflated), to the collection URL the scripts give. Queued on the resource
// service's task worker by SubmitLog; the service calls Free() after Do().
#pragma once

#include <map>
#include <string>

#include "resource/Task.h"

class LogTask : public Task {
 public:
  // A log at most this long is not worth a post of its own (without a dump).
  static constexpr std::size_t kMinLogChars = 256;

  // storagePath is the external storage folder (with its slash) that holds
  // "app.dmp"; previousLog is sent as the "log" field unless fields has one.
  LogTask(std::string url, std::map<std::string, std::string> fields, std::string storagePath,
          std::string previousLog);

  // Always true: a failed post is logged and the dump kept for the next try.
  bool Do() override;
  void Free() override { delete this; }

 private:
  // Writes the deflated dump to path; false when it cannot be read, deflated or written.
  bool CompressDump(const std::string& dump, const std::string& path) const;

  std::string m_url;
  std::map<std::string, std::string> m_fields;
  std::string m_storagePath;
};
