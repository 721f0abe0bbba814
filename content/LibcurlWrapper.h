// A single-use multipart form post (fire-and-forget posts and the update log):
// Init, add file parts, SendRequest once. Used on the task worker thread.
#pragma once

#include <map>
#include <string>

class LibcurlWrapper {
 public:
  LibcurlWrapper() = default;
  virtual ~LibcurlWrapper();
  LibcurlWrapper(const LibcurlWrapper&) = delete;
  LibcurlWrapper& operator=(const LibcurlWrapper&) = delete;

  // False (and "Curl initialization failed") when no handle can be made.
  virtual bool Init();
  // A part named fieldName holding the file at path as
  // "application/octet-stream". False when not initialised or unreadable.
  virtual bool AddFile(const char* path, const char* fieldName);
  // Posts the form with one part per field; the body is appended to response
  // when it is given. True when the transfer completed, whatever the response
  // code. Frees the handle and the form: the wrapper is spent afterwards.
  virtual bool SendRequest(const char* url, const std::map<std::string, std::string>& fields,
                           std::string* response);

  const std::string& GetError() const { return m_error; }
  // The answer's status code after SendRequest; 0 when none came.
  long GetResponseCode() const { return m_responseCode; }

 private:
  void Release();

  void* m_curl = nullptr;
  void* m_form = nullptr;     // curl_mime*
  void* m_headers = nullptr;  // curl_slist*: "Expect:" alone
  std::string m_error;
  bool m_ready = false;
  long m_responseCode = 0;
};
