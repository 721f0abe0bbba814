// One HTTP transfer at a time over a libcurl easy handle: GET or POST, the body
// into a growing buffer or a write function, progress, time limits and ranged
// resumption. Made, used and destroyed by one worker thread per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Receives the bytes downloaded since its previous call and the total to
// download; a non-zero result aborts the transfer.
using HttpProgressFunc = int (*)(void* data, double receivedSinceLast, double total);
// Consumes count elements of size bytes; returns how many bytes it took.
using HttpWriteFunc = std::size_t (*)(const void* bytes, std::size_t size, std::size_t count, void* data);

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void setProgressFunc(HttpProgressFunc fn, void* data);
  // Body bytes go to fn from now on, and the range from offset to the end is
  // asked for, so that a partial file resumes at offset. A null fn puts the
  // body back into the buffer and asks for the whole body again.
  void setWriteFunc(HttpWriteFunc fn, long long offset, void* data);
  // Connect and overall limits in milliseconds; 0 or below: no limit.
  void setTimeOut(int connectMs, int totalMs);
  // True only when the transfer completed with response code 200 or 206.
  // body is the POST fields (ignored for a GET); an empty referer sends none.
  bool sendRequest(const char* url, bool post, const char* body, const char* referer);

  // The received body (memory target), always followed by a zero byte; never null.
  const unsigned char* GetData() const;
  std::size_t GetDataLength() const { return m_length; }
  // A new[] copy of exactly the body plus a zero byte, owned by the caller;
  // null when it cannot be allocated.
  unsigned char* CopyData() const;
  // The response code of the current or last transfer; 0 before headers came.
  long GetResponseCode() const;
  // libcurl's text for the last failure, empty after a success.
  const std::string& GetError() const { return m_error; }

  // name=value pairs joined by '&', names and values percent-encoded so that
  // no value can add or change a field.
  std::string JoinFields(const char* const* names, const char* const* values, int count) const;

 private:
  struct Callbacks;  // libcurl's callbacks, in the .cpp
  friend struct Callbacks;
  std::size_t Append(const char* bytes, std::size_t n);

  void* m_curl = nullptr;
  HttpProgressFunc m_progress = nullptr;
  void* m_progressData = nullptr;
  double m_lastDownloaded = 0;
  HttpWriteFunc m_write = nullptr;
  void* m_writeData = nullptr;
  unsigned char* m_buffer = nullptr;  // capacity 0 or a power of two, zero-filled
  std::size_t m_capacity = 0;
  std::size_t m_length = 0;
  std::string m_error;
};

// A script's request, copied into the resource request; fixed layout.
struct HttpRequestInfo {
  static constexpr int kMaxPostFields = 16;
  static constexpr int kMaxQueryFields = 32;
  static constexpr int kTextBytes = 256;        // url, names, query values, local file
  static constexpr int kPostValueBytes = 4096;  // post values

  bool post;
  char url[kTextBytes];
  uint8_t postFieldCount;
  char postFieldNames[kMaxPostFields][kTextBytes];
  char postFieldValues[kMaxPostFields][kPostValueBytes];
  uint8_t queryFieldCount;
  char queryFieldNames[kMaxQueryFields][kTextBytes];
  char queryFieldValues[kMaxQueryFields][kTextBytes];
  uint8_t priority;
  int timeout;  // milliseconds; -1 when not given
  char localFile[kTextBytes];
};

// The info's url, with "?" and its encoded query fields when it has any.
std::string HttpRequestUrl(const HttpClient& client, const HttpRequestInfo& info);
// The info's encoded post fields.
std::string HttpPostBody(const HttpClient& client, const HttpRequestInfo& info);

// Downloads url into the file at path, appending to the bytes already there
// (the range from its current size). A server that ignores the range and
// answers 200 has the file rewritten from the start; the body of an error
// answer is never written. writeError (may be null) is set when the file
// cannot be opened or written. True as sendRequest.
bool HttpDownloadToFile(HttpClient& client, const char* url, const char* path, const char* referer,
                        bool* writeError);
