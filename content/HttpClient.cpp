/*
 * Runs one blocking HTTP transfer at a time on a libcurl handle that is kept between requests.
 * Body bytes arrive in Callbacks::OnWrite, which passes them to the caller's write function if one
 * is set and otherwise gathers them in m_buffer. sendRequest starts from a cleared length and
 * error, and reports success only for status 200 or 206. HttpDownloadToFile lends the client a
 * write function for one request so that a partly fetched file can be continued.
 */
#include "content/HttpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "content/CurlGlobal.h"
#include "engine/Log.h"

namespace {

// Fresh handles inherit these limits until setTimeOut changes them.
constexpr long kDefaultConnectMs = 3000;
constexpr long kDefaultTotalMs = 10000;
// Redirects come from the server; they may lead only to other web addresses,
// never to local files or other schemes.
constexpr char kAllowedProtocols[] = "http,https";

CURL* Handle(void* curl) { return static_cast<CURL*>(curl); }

// Smallest power of two that is at least atLeast: 5 gives 8, and 8 gives 8. It gives 0 when
// doubling would overflow, which Append treats as a failed allocation.
std::size_t NextPowerOfTwo(std::size_t atLeast) {
  std::size_t capacity = 1;
  while (capacity < atLeast) {
    if (capacity > (static_cast<std::size_t>(-1) >> 1)) return 0;
    capacity <<= 1;
  }
  return capacity;
}

}  // namespace

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HttpClient::Callbacks {
  // libcurl ends the transfer with a write error unless the return value equals size * count, so a
  // write function can stop a download by returning less.
  static std::size_t OnWrite(char* bytes, std::size_t size, std::size_t count, void* self) {
    HttpClient* client = static_cast<HttpClient*>(self);
    if (client->m_write) return client->m_write(bytes, size, count, client->m_writeData);
    return client->Append(bytes, size * count);
  }

  static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    HttpClient* client = static_cast<HttpClient*>(self);
    if (!client->m_progress) return 0;
    const double now = static_cast<double>(downloadNow);
    // Turns the running total into a step: totals of 1000 and then 2500 are passed on as 1000 and
    // 1500. A nonzero return from m_progress aborts the transfer.
    const double delta = now - client->m_lastDownloaded;
    client->m_lastDownloaded = now;
    return client->m_progress(client->m_progressData, delta, static_cast<double>(downloadTotal));
  }
};

HttpClient::HttpClient() {
  EnsureCurlGlobalInit();
  CURL* curl = curl_easy_init();
  m_curl = curl;
  if (!curl) {
    engine::Log("LL_ERROR: HttpClient: no libcurl handle");
    return;
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  // libcurl calls the progress function only when NOPROGRESS is off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Callbacks::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Callbacks::OnWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kDefaultConnectMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kDefaultTotalMs);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
}

HttpClient::~HttpClient() {
  if (m_curl) curl_easy_cleanup(Handle(m_curl));
  delete[] m_buffer;
}

void HttpClient::setProgressFunc(HttpProgressFunc fn, void* data) {
  m_progress = fn;
  m_progressData = data;
}

// Setting a function also asks for a byte range: offset 500 gives "500-", everything from byte 500
// on. A null fn drops the range and sends later bodies to m_buffer again.
void HttpClient::setWriteFunc(HttpWriteFunc fn, long long offset, void* data) {
  m_write = fn;
  m_writeData = data;
  if (!m_curl) return;
  if (!fn) {
    curl_easy_setopt(Handle(m_curl), CURLOPT_RANGE, nullptr);
    return;
  }
  char range[32];
  std::snprintf(range, sizeof range, "%lld-", offset < 0 ? 0LL : offset);
  curl_easy_setopt(Handle(m_curl), CURLOPT_RANGE, range);
}

void HttpClient::setTimeOut(int connectMs, int totalMs) {
  if (!m_curl) return;
  // libcurl reads 0 as "no limit" for the overall time; for connecting a very
  // large value is the nearest thing.
  curl_easy_setopt(Handle(m_curl), CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? long(connectMs) : 0x7FFFFFFFL);
  curl_easy_setopt(Handle(m_curl), CURLOPT_TIMEOUT_MS, totalMs > 0 ? long(totalMs) : 0L);
}

bool HttpClient::sendRequest(const char* url, bool post, const char* body, const char* referer) {
  m_length = 0;
  m_lastDownloaded = 0;
  m_error.clear();
  if (!m_curl || !url) {
    m_error = "no handle or no url";
    return false;
  }
  CURL* curl = Handle(m_curl);
  curl_easy_setopt(curl, CURLOPT_URL, url);
  if (referer && referer[0]) {
    curl_easy_setopt(curl, CURLOPT_REFERER, referer);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  }
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer to the body, which is enough because the transfer finishes
    // inside this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? std::strlen(body) : 0));
  } else {
    // Puts the handle back to GET after an earlier POST.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode result = curl_easy_perform(curl);
  const long code = GetResponseCode();
  if (result != CURLE_OK) {
    m_error = curl_easy_strerror(result);
    return false;
  }
  // 206 is the answer to a range request. An error page such as a 404 counts as a finished
  // transfer for libcurl, so it has to be turned down here.
  if (code != 200 && code != 206) {
    m_error = "response code " + std::to_string(code);
    return false;
  }
  return true;
}

long HttpClient::GetResponseCode() const {
  long code = 0;
  if (m_curl) curl_easy_getinfo(Handle(m_curl), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

const unsigned char* HttpClient::GetData() const {
  static const unsigned char kEmpty[1] = {0};
  return m_buffer ? m_buffer : kEmpty;
}

// The caller owns the new[] copy. The zero after the last byte is not counted in m_length and lets
// the copy be read as text.
unsigned char* HttpClient::CopyData() const {
  unsigned char* copy = new (std::nothrow) unsigned char[m_length + 1];
  if (!copy) return nullptr;
  if (m_length) std::memcpy(copy, m_buffer, m_length);
  copy[m_length] = 0;
  return copy;
}

std::size_t HttpClient::Append(const char* bytes, std::size_t n) {
  if (n == 0) return 0;
  // Growing by powers of two keeps copying rare: with 3 bytes held in 4, adding 2 asks for 6 and
  // gets 8. The old buffer is freed only after the new one is filled, so a failed allocation loses
  // nothing already received.
  if (m_length + n >= m_capacity) {
    const std::size_t capacity = NextPowerOfTwo(m_length + n + 1);
    unsigned char* grown = capacity ? new (std::nothrow) unsigned char[capacity]() : nullptr;
    if (!grown) return 0;  // libcurl ends the transfer with a write error
    if (m_length) std::memcpy(grown, m_buffer, m_length);
    delete[] m_buffer;
    m_buffer = grown;
    m_capacity = capacity;
  }
  std::memcpy(m_buffer + m_length, bytes, n);
  m_length += n;
  return n;
}

// Percent-encodes both sides, so a '&' or '=' inside a value cannot split a field: name a with
// value "1&2" becomes a=1%262. Length 0 makes libcurl measure the string, and a pair that cannot
// be encoded is left out.
std::string HttpClient::JoinFields(const char* const* names, const char* const* values, int count) const {
  std::string joined;
  for (int i = 0; i < count; ++i) {
    char* name = curl_easy_escape(Handle(m_curl), names[i], 0);
    char* value = curl_easy_escape(Handle(m_curl), values[i], 0);
    if (name && value) {
      if (!joined.empty()) joined += '&';
      joined += name;
      joined += '=';
      joined += value;
    }
    curl_free(name);
    curl_free(value);
  }
  return joined;
}

namespace {

// A field that fills its whole array has no closing zero, so the array size bounds the search.
template <std::size_t N>
std::string Terminated(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

}  // namespace

std::string HttpRequestUrl(const HttpClient& client, const HttpRequestInfo& info) {
  std::string url = Terminated(info.url);
  const int count = std::min<int>(info.queryFieldCount, HttpRequestInfo::kMaxQueryFields);
  std::string names[HttpRequestInfo::kMaxQueryFields], values[HttpRequestInfo::kMaxQueryFields];
  for (int i = 0; i < count; ++i) {
    names[i] = Terminated(info.queryFieldNames[i]);
    values[i] = Terminated(info.queryFieldValues[i]);
  }
  const char* nameList[HttpRequestInfo::kMaxQueryFields];
  const char* valueList[HttpRequestInfo::kMaxQueryFields];
  for (int i = 0; i < count; ++i) nameList[i] = names[i].c_str(), valueList[i] = values[i].c_str();
  const std::string query = client.JoinFields(nameList, valueList, count);
  if (!query.empty()) url += "?" + query;
  return url;
}

std::string HttpPostBody(const HttpClient& client, const HttpRequestInfo& info) {
  const int count = std::min<int>(info.postFieldCount, HttpRequestInfo::kMaxPostFields);
  std::string names[HttpRequestInfo::kMaxPostFields], values[HttpRequestInfo::kMaxPostFields];
  const char* nameList[HttpRequestInfo::kMaxPostFields];
  const char* valueList[HttpRequestInfo::kMaxPostFields];
  for (int i = 0; i < count; ++i) {
    names[i] = Terminated(info.postFieldNames[i]);
    values[i] = Terminated(info.postFieldValues[i]);
    nameList[i] = names[i].c_str();
    valueList[i] = values[i].c_str();
  }
  return client.JoinFields(nameList, valueList, count);
}

namespace {

struct FileTarget {
  HttpClient* client;
  std::FILE* file;
  long long offset;
  bool checked = false;
  bool keep = false;  // the answer is the body we asked for
  bool writeError = false;
};

std::size_t WriteToFile(const void* bytes, std::size_t size, std::size_t count, void* data) {
  FileTarget* target = static_cast<FileTarget*>(data);
  const std::size_t n = size * count;
  if (!target->checked) {
    target->checked = true;
    const long code = target->client->GetResponseCode();
    target->keep = code == 200 || code == 206;
    // A 200 is the whole file from byte 0, whatever range we asked for.
    if (code == 200 && target->offset > 0) {
      // Append mode writes at the current end, so after the cut the body starts at byte 0 without
      // a seek. Without the cut, a 500-byte part would be followed by the whole file.
      std::fflush(target->file);
      if (ftruncate(fileno(target->file), 0) != 0) {
        target->writeError = true;
        return 0;
      }
    }
  }
  // Claims an error page's bytes as taken without storing them, so the part already on disk stays
  // as it was.
  if (!target->keep) return n;
  const std::size_t written = std::fwrite(bytes, 1, n, target->file);
  if (written != n) target->writeError = true;
  return written;
}

}  // namespace

// Continues from the size already on disk and leaves the file in place after a failure, so the
// next call can resume. writeError tells trouble with the local file from trouble with the
// transfer.
bool HttpDownloadToFile(HttpClient& client, const char* url, const char* path, const char* referer,
                        bool* writeError) {
  if (writeError) *writeError = false;
  struct stat info;
  const long long offset = path && stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
  std::FILE* file = path ? std::fopen(path, "ab+") : nullptr;
  if (!file) {
    engine::Log("LL_ERROR: HttpDownloadToFile: cannot open %s", path ? path : "(null)");
    if (writeError) *writeError = true;
    return false;
  }
  FileTarget target{&client, file, offset};
  client.setWriteFunc(&WriteToFile, offset, &target);
  bool ok = client.sendRequest(url, false, nullptr, referer);
  // Buffered bytes may reach the disk only now, so a full disk can first show here, after the
  // transfer has succeeded.
  if (std::fclose(file) != 0) target.writeError = true;
  // target is about to go out of scope, so the client must not keep pointing at it.
  client.setWriteFunc(nullptr, 0, nullptr);
  if (target.writeError) ok = false;
  if (writeError) *writeError = target.writeError;
  return ok;
}
