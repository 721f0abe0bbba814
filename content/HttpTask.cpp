/*
 * Runs one queued form post through a LibcurlWrapper that lives only for the call.
 */
#include "content/HttpTask.h"

#include "content/LibcurlWrapper.h"

bool HttpTask::Do() {
  LibcurlWrapper post;
  if (!post.Init()) return false;
  return post.SendRequest(m_url.c_str(), m_fields, nullptr);
}
