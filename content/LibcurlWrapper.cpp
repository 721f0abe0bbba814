/*
 * Builds a multipart form on a libcurl easy handle, sends it once and frees everything. Init makes
 * the handle, the header list and the empty form together; AddFile and SendRequest refuse to work
 * until all three exist. File parts therefore come before the field parts that SendRequest adds.
 * Release is the single clean-up point for a failed Init, a finished post and destruction.
 */
#include "content/LibcurlWrapper.h"

#include <curl/curl.h>

#include "content/CurlGlobal.h"
#include "engine/Log.h"

namespace {

// Handed to libcurl for the url itself, so one with another scheme, such as file, fails.
constexpr char kAllowedProtocols[] = "http,https";
// Posts run on the one task worker; a server that stops sending must not
// hold it for ever: below 1 byte/s for this long ends the post.
constexpr long kStalledSeconds = 60;

std::size_t AppendToString(char* bytes, std::size_t size, std::size_t count, void* response) {
  static_cast<std::string*>(response)->append(bytes, size * count);
  return size * count;
}

// Without a write function libcurl would print the body to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

LibcurlWrapper::~LibcurlWrapper() { Release(); }

// Can run repeatedly, since each pointer is nulled; m_error and m_responseCode stay readable
// afterwards.
void LibcurlWrapper::Release() {
  curl_slist_free_all(static_cast<curl_slist*>(m_headers));
  m_headers = nullptr;
  curl_mime_free(static_cast<curl_mime*>(m_form));
  m_form = nullptr;
  if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
  m_curl = nullptr;
  m_ready = false;
}

bool LibcurlWrapper::Init() {
  Release();
  EnsureCurlGlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    m_error = "Curl initialization failed";
    engine::Log("%s", m_error.c_str());
    return false;
  }
  m_curl = curl;
  m_error = "No Error";
  // A header with no value removes libcurl's own "Expect: 100-continue", so a larger post does not
  // wait for the server's go-ahead.
  m_headers = curl_slist_append(nullptr, "Expect:");
  m_form = curl_mime_init(curl);
  m_ready = m_headers && m_form;
  if (!m_ready) {
    m_error = "Curl initialization failed";
    engine::Log("%s", m_error.c_str());
    Release();
  }
  return m_ready;
}

// libcurl reads the file during the transfer, so it must stay in place until SendRequest returns.
bool LibcurlWrapper::AddFile(const char* path, const char* fieldName) {
  if (!m_ready || !path || !fieldName) return false;
  engine::Log("Adding %s to form upload.", path);
  curl_mimepart* part = curl_mime_addpart(static_cast<curl_mime*>(m_form));
  if (!part || curl_mime_name(part, fieldName) != CURLE_OK || curl_mime_filedata(part, path) != CURLE_OK ||
      curl_mime_type(part, "application/octet-stream") != CURLE_OK) {
    m_error = std::string("cannot add ") + path;
    engine::Log("LL_ERROR: LibcurlWrapper::AddFile: %s", m_error.c_str());
    return false;
  }
  return true;
}

bool LibcurlWrapper::SendRequest(const char* url, const std::map<std::string, std::string>& fields,
                                 std::string* response) {
  if (!m_ready || !url) return false;
  CURL* curl = static_cast<CURL*>(m_curl);
  curl_mime* form = static_cast<curl_mime*>(m_form);
  bool ok = true;
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(form);
    // The explicit size lets a value contain zero bytes.
    if (!part || curl_mime_name(part, name.c_str()) != CURLE_OK ||
        curl_mime_data(part, value.data(), value.size()) != CURLE_OK) {
      ok = false;
      break;
    }
  }
  if (ok) {
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_headers));
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    if (response) {
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    } else {
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    }
    const CURLcode result = curl_easy_perform(curl);
    ok = result == CURLE_OK;
    // Read even after a failure, and before Release destroys the handle that holds it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_responseCode);
    if (!ok) m_error = curl_easy_strerror(result);
  } else {
    m_error = "cannot build the form";
  }
  if (!ok) engine::Log("LL_ERROR: LibcurlWrapper::SendRequest: %s: %s", url, m_error.c_str());
  Release();
  return ok;
}
