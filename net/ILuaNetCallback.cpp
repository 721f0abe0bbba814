#include "net/ILuaNetCallback.h"

#include <zlib.h>

#include <memory>

#include "engine/Log.h"
#include "net/INetScriptHost.h"
#include "net/UserMsgAdapter.h"

namespace {

unsigned char* InflateBuffer() {
  // Allocated once, on the first compressed body.
  static std::unique_ptr<unsigned char[]> buffer(new unsigned char[kInflateBufferBytes]);
  return buffer.get();
}

}  // namespace

long ILuaNetCallback::Inflate(const unsigned char* data, uint32_t length, unsigned char* out,
                              uint32_t capacity) {
  z_stream stream = {};
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = length;
  stream.next_out = out;
  stream.avail_out = capacity;
  if (inflateInit(&stream) != Z_OK) return -1;
  int status = Z_OK;
  while (status == Z_OK) {
    status = inflate(&stream, Z_NO_FLUSH);
    // Output full with the stream not ended: the body is larger than the buffer.
    if (status == Z_OK && stream.avail_out == 0) {
      // One more call tells a stream that ends exactly at the buffer's end.
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_STREAM_END) status = Z_BUF_ERROR;
    }
  }
  const long produced = long(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END ? produced : -1;
}

void ILuaNetCallback::onRecv(uint16_t msgType, bool compressed, const unsigned char* data,
                             uint32_t length) {
  if (!m_host) return;
  if (compressed) {
    unsigned char* out = InflateBuffer();
    const long inflated = Inflate(data, length, out, kInflateBufferBytes);
    if (inflated < 0) {
      engine::Log("ILuaNetCallback: dropped message %u, its body does not inflate into %u bytes",
                  unsigned(msgType), kInflateBufferBytes);
      return;
    }
    data = out;
    length = uint32_t(inflated);
  }
  UserMsgAdapter::SetRecvMsg(data, msgType, length);
  m_host->CallOnNetRecv(msgType);
  // The bytes are reused after this call; a late read must not see them.
  UserMsgAdapter::SetRecvMsg(nullptr, msgType, 0);
}

void ILuaNetCallback::onDisconnect() {
  if (m_host) m_host->CallOnNetDisconnect();
}

void ILuaNetCallback::onConnect(bool succeeded) {
  if (m_host) m_host->CallOnNetAsyncConnected(succeeded);
}
