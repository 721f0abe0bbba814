// The resource service's HTTP side: script requests (kind 1), downloads by URL
// or remote path (kind 2) and fire-and-forget form posts.
#include <atomic>
#include <cstring>
#include <string>

#include "content/HttpClient.h"
#include "content/HttpTask.h"
#include "engine/Log.h"
#include "resource/ResService.h"

namespace {

// Connecting to the update server takes longer than this only when it is gone.
constexpr int kHttpConnectTimeoutMs = 5000;

struct ProgressTarget {
  ResService* service;
  const char* name;
};

int ReportRequestProgress(void* data, double receivedSinceLast, double total) {
  const ProgressTarget* target = static_cast<const ProgressTarget*>(data);
  if (ResService::IsResModuleStopping()) return 1;
  UpdateProgressInfo record;
  record.owner = target->service;
  std::strncpy(record.name, target->name, sizeof record.name - 1);
  record.delta = static_cast<long long>(receivedSinceLast);
  record.total = static_cast<long long>(total);
  // libcurl calls this often without news; an empty record would only wake listeners.
  if (record.delta != 0) target->service->_NotifyUpdateProgressInfo(record);
  return 0;
}

int CountDownloadedBytes(void* data, double receivedSinceLast, double) {
  if (ResService::IsResModuleStopping()) return 1;
  static_cast<std::atomic<long long>*>(data)->fetch_add(static_cast<long long>(receivedSinceLast));
  return 0;
}

}  // namespace

void ResService::ExcuteHttpRequest(ResRequest* request, HttpClient* client) {
  ProgressTarget target{this, request->name};
  if (request->reportProgress) {
    client->setProgressFunc(&ReportRequestProgress, &target);
  } else {
    client->setProgressFunc(&CountDownloadedBytes, &m_downloadedBytes);
  }

  const HttpRequestInfo* info = request->kind == RES_REQUEST_HTTP ? request->httpInfo : nullptr;
  std::string url;
  std::string body;
  bool post = false;
  // The service has already turned the request's timeout into the limit.
  int totalMs = request->httpInfo ? request->httpInfo->timeout : request->timeout;
  if (info) {
    url = HttpRequestUrl(*client, *info);
    post = info->post;
    if (post) body = HttpPostBody(*client, *info);
  } else if (std::strncmp(request->name, "http", 4) == 0) {
    url = request->name;
  } else {
    url = m_remoteUrlPath + request->name;
  }
  client->setTimeOut(kHttpConnectTimeoutMs, totalMs);

  const char* localFile = info && info->localFile[0] ? info->localFile : request->localFile;
  bool ok;
  if (localFile[0] != '\0') {
    bool writeError = false;
    // Resumes from the bytes already in the file; the body is appended to it.
    ok = HttpDownloadToFile(*client, url.c_str(), localFile, m_httpReferer.c_str(), &writeError);
    if (writeError) SetWriteFileError();
  } else {
    ok = client->sendRequest(url.c_str(), post, body.c_str(), m_httpReferer.c_str());
  }
  if (!ok || IsResModuleStopping()) {
    engine::Log("Http Error");
    // Query strings may carry a session's tokens: they stay out of the log.
    const std::string shown = url.substr(0, url.find('?'));
    engine::Log("ResService: %s failed: %s", shown.c_str(), client->GetError().c_str());
    request->result.status = RES_STATUS_HTTP_FAILED;
    return;
  }
  if (localFile[0] != '\0') {
    request->result.status = RES_STATUS_OK;
    return;
  }
  unsigned char* copy = client->CopyData();
  if (!copy) {
    request->result.status = RES_STATUS_NO_MEMORY;
    return;
  }
  request->result.data = copy;
  request->result.size = static_cast<unsigned int>(client->GetDataLength());
  request->result.status = RES_STATUS_OK;
}

void ResService::PostHttpTask(const char* url, const std::map<std::string, std::string>& fields) {
  if (!url || !*url || fields.empty()) return;
  DoAsyncTask(new HttpTask(url, fields));
}
