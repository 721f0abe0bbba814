#include "net/Network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>

#include <cstring>
#include <system_error>

#include "engine/Log.h"
#include "net/PISocket.h"

namespace {

uint32_t ReadBE32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

Network::Network(std::unique_ptr<INetCallback> callback)
    : m_packetBuffer(new unsigned char[kMaxRecvPacketBytes]), m_callback(std::move(callback)) {
  PISocket::Startup();
}

Network::~Network() {
  m_running = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeRequested = true;
  }
  m_wakeup.notify_all();
  if (m_thread.joinable()) m_thread.join();
  PISocket::Close(m_socket.exchange(-1));
}

int Network::connect(const char* host, uint16_t port, uint32_t timeoutMs) {
  if (m_running || m_deliveringLast) return 0;
  // A thread still in its timed connect (cancelled by manualDisconnect) is
  // not waited for; one that is past its last blocking call is joined at once,
  // so that a script may reconnect from the callback that reports the end.
  if (m_threadAlive && !m_threadEnding) return 0;
  if (!host) return 0;
  const in_addr_t address = inet_addr(host);
  // inet_addr gives all ones for bad text, so 255.255.255.255 is refused too.
  if (address == INADDR_NONE) return 0;
  if (m_thread.joinable()) m_thread.join();  // ended by itself; returns at once

  m_address = address;
  m_port = htons(port);
  m_timeoutMs = timeoutMs;
  m_inputBroken = false;
  m_manualStop = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeRequested = false;
  }
  m_running = true;
  m_threadEnding = false;
  m_threadAlive = true;
  try {
    m_thread = std::thread(&Network::ThreadMain, this);
  } catch (const std::system_error& error) {
    engine::Log("Network::connect could not start the connection thread: %s", error.what());
    m_running = false;
    m_threadAlive = false;
    return 0;
  }
  return 1;
}

void Network::ThreadMain() {
  PISocket::Close(m_socket.exchange(-1));

  sockaddr_in target;
  std::memset(&target, 0, sizeof target);
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = m_address;
  target.sin_port = m_port;
  int fd = PISocket::Connect(&target, m_timeoutMs);
  bool ready = fd >= 0 && m_running;
  for (int side = 0; ready && side < 2; ++side)
    ready = m_input[side].initSize() && m_output[side].initSize();
  if (!ready) {
    // Failed, timed out, cancelled by manualDisconnect, or out of memory.
    m_threadEnding = true;
    PISocket::Close(fd);
    m_running = false;
    m_connectDone = true;
    m_threadAlive = false;
    return;
  }
  m_netBusy = false;
  // The streams are ready before the GL thread can see the socket.
  m_socket = fd;
  m_connectDone = true;

  while (m_running) {
    int side;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_netBusy = false;
      m_wakeup.wait(lock, [this] { return m_wakeRequested || !m_running; });
      m_wakeRequested = false;
      if (!m_running) break;
      m_netBusy = true;
      side = m_netSide;
    }
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    FD_SET(fd, &readSet);
    FD_SET(fd, &writeSet);
    FD_SET(fd, &errorSet);
    timeval noWait = {0, 0};
    const int ready = select(fd + 1, &readSet, &writeSet, &errorSet, &noWait);
    if (ready < 0 || FD_ISSET(fd, &errorSet)) {
      disconnect();
      break;
    }
    if (ready == 0) continue;
    if (FD_ISSET(fd, &readSet) && m_input[side].fill(fd) < 0) {
      disconnect();
      break;
    }
    // Only flush when there is something queued; a writable socket is the common case.
    if (FD_ISSET(fd, &writeSet) && m_output[side].length() > 0 && m_output[side].flush(fd) < 0) {
      disconnect();
      break;
    }
  }
  if (m_socket != -1) disconnect();
  m_netBusy = false;
  m_threadAlive = false;
}

void Network::disconnect() {
  m_threadEnding = true;
  m_running = false;
  PISocket::Close(m_socket.exchange(-1));
  m_netBusy = false;
  m_disconnected = true;
}

void Network::manualDisconnect() {
  m_manualStop = true;
  m_running = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeRequested = true;
  }
  m_wakeup.notify_all();
}

void Network::DropConnection() {
  m_inputBroken = true;
  manualDisconnect();
}

int Network::sendPacket(uint16_t msgType, const unsigned char* body, uint32_t length) {
  if (m_socket == -1) return 0;
  if (length > kMaxSendBodyBytes) {
    engine::Log("Network::sendPacket refused: body of %u bytes cannot be framed", length);
    return 0;
  }
  SocketOutputStream& out = m_output[m_mainSide];
  // Header and body go in together or not at all.
  if (!out.reserve(kSendHeaderBytes + length)) return 0;
  const uint32_t total = length + kSendHeaderBytes;
  const unsigned char header[kSendHeaderBytes] = {
      static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total),
      static_cast<unsigned char>(msgType >> 8), static_cast<unsigned char>(msgType)};
  out.write(header, kSendHeaderBytes);
  if (length) out.write(body, length);
  return 1;
}

void Network::update() {
  // A script that calls Update from inside a callback would overwrite the
  // packet it is reading.
  if (m_updating) return;
  m_updating = true;
  UpdateOnce();
  m_updating = false;
}

void Network::UpdateOnce() {
  if (m_connectDone) {
    m_connectDone = false;
    m_disconnected = false;
    m_callback->onConnect(m_socket != -1);
  }
  if (m_socket == -1) {
    if (m_disconnected) {
      m_disconnected = false;
      // A server often sends its reason just before it closes. Not when a
      // new attempt runs: its thread resets the streams.
      if (!m_manualStop && !m_inputBroken && !m_running) DispatchLastPackets();
      m_callback->onDisconnect();
    }
    return;
  }
  if (m_inputBroken) return;
  if (!DispatchPackets(m_mainSide, true)) return;

  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_netBusy) return;
    SocketInputStream* input = &m_input[m_mainSide];
    // The bytes left are less than one packet, so they fit the packet buffer.
    const uint32_t carry = input->length();
    input->read(m_packetBuffer.get(), carry);
    const int main = m_mainSide;
    // What a partial flush left must still go out before this frame's
    // packets: they move behind it, into the stream the thread gets next.
    SocketOutputStream& unsent = m_output[m_netSide];
    if (unsent.length() > 0) {
      if (unsent.Append(m_output[main])) {
        unsent.Swap(m_output[main]);
      } else {
        engine::Log("Network: out of memory queueing %u bytes to send", m_output[main].length());
        m_running = false;
      }
    }
    m_mainSide = m_netSide.load();
    m_netSide = main;
    if (carry && !m_input[m_mainSide].fillhead(m_packetBuffer.get(), carry)) {
      engine::Log("Network: out of memory carrying %u received bytes over", carry);
      m_inputBroken = true;
      m_running = false;
    }
    m_wakeRequested = true;
  }
  m_wakeup.notify_all();
}

bool Network::DispatchPackets(int side, bool connected) {
  SocketInputStream* input = &m_input[side];
  unsigned char header[kRecvHeaderBytes];
  while (input->peek(header, kRecvHeaderBytes)) {
    const uint32_t total = ReadBE32(header);
    if (total < kRecvHeaderBytes || total > kMaxRecvPacketBytes) {
      engine::Log("Network: bad packet length %u (type %u), dropping the connection", total,
                  unsigned(header[4]) << 8 | header[5]);
      DropConnection();
      return false;
    }
    if (input->length() < total) break;
    input->skip(kRecvHeaderBytes);
    const uint32_t bodyLength = total - kRecvHeaderBytes;
    input->read(m_packetBuffer.get(), bodyLength);
    const uint16_t type = uint16_t(header[4] << 8 | header[5]);
    m_callback->onRecv(type, header[6] != 0, m_packetBuffer.get(), bodyLength);
    // A callback may have closed the connection or started a new one.
    if (m_inputBroken || (connected && m_socket == -1)) return false;
  }
  return true;
}

void Network::DispatchLastPackets() {
  // The connection thread has stopped touching the streams once it reported
  // the loss. The GL side's bytes came first; whatever the thread received
  // after them follows.
  m_deliveringLast = true;
  if (DispatchPackets(m_mainSide, false)) {
    SocketInputStream& first = m_input[m_mainSide];
    SocketInputStream& later = m_input[m_netSide];
    const uint32_t carry = first.length();
    first.read(m_packetBuffer.get(), carry);
    if (later.length() > 0 && (carry == 0 || later.fillhead(m_packetBuffer.get(), carry) == carry))
      DispatchPackets(m_netSide, false);
  }
  m_deliveringLast = false;
}
