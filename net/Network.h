// The one connection to the game server: a connection thread that connects and
// then does one round of socket I/O per frame, and the GL-thread side that cuts
// received bytes into packets and queues outgoing ones. Owned by NetManager;
// every public function is for the GL thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "net/INetCallback.h"
#include "net/SocketInputStream.h"
#include "net/SocketOutputStream.h"

// Largest packet the client takes from the server, header included: the
// input stream may hold no more, so a longer one could never complete.
constexpr uint32_t kMaxRecvPacketBytes = 0x20000;
// Received header: 32-bit total length, 16-bit type, 8-bit flags.
constexpr uint32_t kRecvHeaderBytes = 7;
// Sent header: 16-bit total length, 16-bit type.
constexpr uint32_t kSendHeaderBytes = 4;
// The sent length field is 16 bits and counts the header too.
constexpr uint32_t kMaxSendBodyBytes = 0xFFFF - kSendHeaderBytes;

class Network {
 public:
  // Takes ownership of callback.
  explicit Network(std::unique_ptr<INetCallback> callback);
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  // Stops and joins the connection thread and closes the socket.
  ~Network();

  // Starts a connect attempt to a dotted IPv4 address. Returns 1 when the
  // connection thread was started; 0 when an attempt or connection is still
  // running or host is not a dotted IPv4 address. The outcome arrives as
  // onConnect from a later update.
  int connect(const char* host, uint16_t port, uint32_t timeoutMs);
  // Queues one packet. Returns 1 when queued; 0 with no socket, for a body
  // longer than the header can frame, or when the queue cannot grow.
  int sendPacket(uint16_t msgType, const unsigned char* body, uint32_t length);
  // Once per frame: reports the connect result and a lost connection,
  // dispatches the complete packets received, then hands the streams over
  // and wakes the connection thread. The packets a lost connection had
  // received still come, before onDisconnect (not after manualDisconnect).
  void update();
  // Asks the connection thread to close; a later update reports onDisconnect.
  void manualDisconnect();

  bool IsConnected() const { return m_socket.load() != -1; }
  // True while update is dispatching (inside one of the callbacks).
  bool IsUpdating() const { return m_updating; }

 private:
  void ThreadMain();
  void UpdateOnce();
  // Hands every complete packet of input[side] to the callback. False when
  // dispatching had to stop: broken framing, or (while connected) the
  // connection closed or was replaced by a callback.
  bool DispatchPackets(int side, bool connected);
  // After a loss: the packets the thread received before it, in order.
  void DispatchLastPackets();
  // Connection thread: closes the socket and flags the disconnect.
  void disconnect();
  // GL thread: a framing error; stop reading and let the thread close.
  void DropConnection();

  std::unique_ptr<unsigned char[]> m_packetBuffer;
  std::unique_ptr<INetCallback> m_callback;
  uint32_t m_address = 0;  // network order
  uint16_t m_port = 0;     // network order
  uint32_t m_timeoutMs = 0;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_connectDone{false};
  std::atomic<bool> m_disconnected{false};
  std::atomic<int> m_socket{-1};
  SocketInputStream m_input[2];
  SocketOutputStream m_output[2];
  std::atomic<int> m_mainSide{0};
  std::atomic<int> m_netSide{1};
  std::atomic<bool> m_netBusy{false};
  // Set by the thread as its very last step, so that connect knows when the
  // old handle may be joined without blocking the GL thread.
  std::atomic<bool> m_threadAlive{false};
  // Set by the thread once nothing it still does can block.
  std::atomic<bool> m_threadEnding{false};
  // GL thread only: inside update (a callback must not re-enter it).
  bool m_updating = false;
  // GL thread only: the received framing went wrong; nothing more is read
  // from this connection.
  bool m_inputBroken = false;
  // GL thread only: the script asked to close, so what is still buffered is
  // not delivered.
  bool m_manualStop = false;
  // GL thread only: delivering the last packets of a lost connection, which
  // scripts still see as open (connect refuses meanwhile).
  bool m_deliveringLast = false;
  std::mutex m_mutex;
  std::condition_variable m_wakeup;
  bool m_wakeRequested = false;  // guarded by m_mutex
};
