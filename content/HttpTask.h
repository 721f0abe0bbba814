// A fire-and-forget form post queued on the resource service's task worker
// (scripts' PostHttpTask): one multipart POST of its fields, nothing reported.
// The service owns it once queued and calls Free() after Do().
#pragma once

#include <map>
#include <string>

#include "resource/Task.h"

class HttpTask : public Task {
 public:
  HttpTask(std::string url, std::map<std::string, std::string> fields)
      : m_url(std::move(url)), m_fields(std::move(fields)) {}

  // True when the post completed, whatever the response code.
  bool Do() override;
  void Free() override { delete this; }

  const std::string& GetUrl() const { return m_url; }
  const std::map<std::string, std::string>& GetFields() const { return m_fields; }

 private:
  std::string m_url;
  std::map<std::string, std::string> m_fields;
};
