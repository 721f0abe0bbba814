/*
 * Passes one finished HTTP answer to the script handler as two arguments, then gives the handler
 * back. Release zeroes the handler number, so a later Free or second completion finds nothing left
 * to call or remove.
 */
#include "content/HttpCallback.h"

#include <cstring>

#include "script/IScriptCaller.h"

void HttpCallback::OperationCompleted(unsigned handle, ResLoadInfo& info) {
  if (!m_handler || !m_caller) return;
  const bool ok = info.status == RES_STATUS_OK;
  // The body goes up to its first zero byte: scripts take it as text.
  const char* bytes = ok && info.data ? static_cast<const char*>(info.data) : "";
  const std::size_t length = ok && info.data ? strnlen(bytes, info.size) : 0;
  // The count given to ExecuteFunctionByHandler must match the number of values pushed here.
  m_caller->PushBoolean(ok);
  m_caller->PushString(bytes, length);
  m_caller->ExecuteFunctionByHandler(m_handler, 2);
  ReleaseHandler();
}

void HttpCallback::ReleaseHandler() {
  if (m_handler && m_caller) m_caller->RemoveHandler(m_handler);
  m_handler = 0;
}

void HttpCallback::Free() {
  ReleaseHandler();
  delete this;
}
