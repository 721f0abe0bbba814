#include <gtest/gtest.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "NetTestSupport.h"
#include "net/Network.h"

using namespace nettest;

namespace {

struct Event {
  enum Kind { kConnect, kDisconnect, kRecv } kind;
  bool ok = false;
  uint16_t type = 0;
  bool compressed = false;
  Bytes body;
  int frame = 0;
};

// Records every event with the number of the update that delivered it.
class RecordingCallback : public INetCallback {
 public:
  explicit RecordingCallback(std::vector<Event>* events, const int* frame) : m_events(events), m_frame(frame) {}
  void onRecv(uint16_t type, bool compressed, const unsigned char* data, uint32_t length) override {
    Event e{Event::kRecv, false, 0, false, {}, 0};
    e.type = type;
    e.compressed = compressed;
    e.body.assign(data, data + length);
    e.frame = *m_frame;
    Record(e);
    if (!std::equal(data, data + length, e.body.begin())) ++corrupted;
  }
  void onDisconnect() override { Record(Event{Event::kDisconnect, false, 0, false, {}, *m_frame}); }
  void onConnect(bool ok) override { Record(Event{Event::kConnect, ok, 0, false, {}, *m_frame}); }
  // Runs inside the callback, after the event was recorded.
  std::function<void(const Event&)> react;
  // Bodies that changed while their callback ran.
  int corrupted = 0;

 private:
  void Record(const Event& e) {
    m_events->push_back(e);
    if (react) react(e);
  }
  std::vector<Event>* m_events;
  const int* m_frame;
};

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : callback(new RecordingCallback(&events, &frame)), network(std::unique_ptr<INetCallback>(callback)) {}

  void Frame() {
    ++frame;
    network.update();
  }
  int Count(Event::Kind kind) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  bool PumpUntilCount(Event::Kind kind, int n, int timeoutMs = 3000) {
    return PumpUntil([this] { Frame(); }, [&] { return Count(kind) >= n; }, timeoutMs);
  }
  // Connects to the listener and returns the accepted peer.
  int ConnectPeer() {
    EXPECT_EQ(network.connect("127.0.0.1", listener.Port(), 2000), 1);
    EXPECT_TRUE(PumpUntilCount(Event::kConnect, 1));
    EXPECT_TRUE(events.back().ok);
    return listener.Accept();
  }
  std::vector<Event> Received() const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.kind == Event::kRecv) out.push_back(e);
    return out;
  }
  // A few more frames, to see that nothing else is reported.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  LoopbackListener listener;
  std::vector<Event> events;
  int frame = 0;
  RecordingCallback* callback;  // owned by network
  Network network;
};

}  // namespace

// Catches packets lost, merged or reordered when several come in one segment,
// and a 7-byte packet (empty body) mishandled.
TEST_F(NetworkTest, SeveralPacketsInOneWriteAreDispatchedInOrder) {
  const int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  const Bytes packets = Concat({ServerPacket(0x0102, FromString("abc")), ServerPacket(5, {}),
                                ServerPacket(0xFFFF, FromString("zz"), 1)});
  ASSERT_TRUE(SendAll(peer, packets));
  ASSERT_TRUE(PumpUntilCount(Event::kRecv, 3));
  const std::vector<Event> got = Received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, 0x0102);
  EXPECT_EQ(got[0].body, FromString("abc"));
  EXPECT_FALSE(got[0].compressed);
  EXPECT_EQ(got[1].type, 5);
  EXPECT_TRUE(got[1].body.empty());
  EXPECT_EQ(got[2].type, 0xFFFF);
  EXPECT_TRUE(got[2].compressed);
  EXPECT_EQ(got[0].frame, got[2].frame);
  close(peer);
}

// Catches the carry-over of an incomplete packet being lost or duplicated at the swap.
TEST_F(NetworkTest, PacketSentAByteAtATimeArrivesOnceWhole) {
  const int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  Bytes body(300);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 13);
  const Bytes packets = Concat({ServerPacket(7, body), ServerPacket(8, FromString("next"))});
  std::atomic<bool> sent{false};
  std::thread trickle([&] {
    for (unsigned char byte : packets) {
      if (send(peer, &byte, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    sent = true;
  });
  // A loaded machine stretches the trickle's sleeps: the limit only bounds a hang.
  const bool done = PumpUntilCount(Event::kRecv, 2, 20000);
  trickle.join();
  ASSERT_TRUE(done);
  Settle();
  const std::vector<Event> got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 7);
  EXPECT_EQ(got[0].body, body);
  EXPECT_EQ(got[1].body, FromString("next"));
  // A slow frame may cut both out at once, never the second before the first.
  EXPECT_LE(got[0].frame, got[1].frame);
  close(peer);
}

// Catches a wrong send header (length field, byte order) and sends without a socket.
TEST_F(NetworkTest, SentPacketsCarryTheFourByteHeader) {
  const Bytes body = FromString("0123456789");
  EXPECT_EQ(network.sendPacket(0x0102, body.data(), 10), 0);  // not connected
  const int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(network.sendPacket(0x0102, body.data(), 10), 1);
  ASSERT_EQ(network.sendPacket(3, nullptr, 0), 1);
  const Bytes big(kMaxSendBodyBytes + 1, 'x');
  EXPECT_EQ(network.sendPacket(4, big.data(), uint32_t(big.size())), 0);
  const Bytes largest(kMaxSendBodyBytes, 'y');
  ASSERT_EQ(network.sendPacket(9, largest.data(), uint32_t(largest.size())), 1);

  Bytes got;
  const size_t expected = 14 + 4 + 4 + largest.size();
  ASSERT_TRUE(PumpUntil([&] { Frame(); },
                        [&] {
                          Bytes part = RecvExactly(peer, expected - got.size(), 5);
                          got.insert(got.end(), part.begin(), part.end());
                          return got.size() == expected;
                        }));
  const Bytes head(got.begin(), got.begin() + 22);
  EXPECT_EQ(head, Concat({{0x00, 0x0E, 0x01, 0x02}, body, {0x00, 0x04, 0x00, 0x03}, {0xFF, 0xFF, 0x00, 0x09}}));
  EXPECT_EQ(Bytes(got.begin() + 22, got.end()), largest);
  close(peer);
}

// Catches a failed attempt reported as success or followed by a disconnect.
TEST_F(NetworkTest, FailedConnectIsReportedOnceWithoutDisconnect) {
  ASSERT_EQ(network.connect("127.0.0.1", ClosedPort(), 1000), 1);
  ASSERT_TRUE(PumpUntilCount(Event::kConnect, 1));
  EXPECT_FALSE(events[0].ok);
  Settle();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(network.IsConnected());
}

// Catches a connect attempt that never times out against a peer that does not answer.
TEST_F(NetworkTest, ConnectTimesOutAgainstAFullBacklog) {
  LoopbackListener silent(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    TcpPair dummy;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(silent.Port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(network.connect("127.0.0.1", silent.Port(), 300), 1);
  ASSERT_TRUE(PumpUntilCount(Event::kConnect, 1));
  EXPECT_FALSE(events[0].ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
  for (int fd : fillers) close(fd);
}

// Catches connect accepting names, broadcast, or a second attempt while one runs.
TEST_F(NetworkTest, ConnectRefusesBadHostsAndASecondAttempt) {
  for (const char* host : {"localhost", "255.255.255.255", "", "1.2.3.4.5"})
    EXPECT_EQ(network.connect(host, listener.Port(), 100), 0) << host;
  Settle();
  EXPECT_TRUE(events.empty());

  const int peer = ConnectPeer();
  EXPECT_EQ(network.connect("127.0.0.1", listener.Port(), 100), 0);
  Settle();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(network.IsConnected());
  close(peer);
}

// Catches a lost connection reported twice or not at all, and a thread handle
// reused while its thread runs (a second connection after the loss).
TEST_F(NetworkTest, PeerCloseIsReportedOnceAndReconnectWorks) {
  int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  close(peer);
  ASSERT_TRUE(PumpUntilCount(Event::kDisconnect, 1));
  Settle();
  EXPECT_EQ(Count(Event::kDisconnect), 1);

  ASSERT_EQ(network.connect("127.0.0.1", listener.Port(), 2000), 1);
  ASSERT_TRUE(PumpUntilCount(Event::kConnect, 2));
  EXPECT_TRUE(events.back().ok);
  peer = listener.Accept();
  ASSERT_TRUE(SendAll(peer, ServerPacket(1, FromString("again"))));
  ASSERT_TRUE(PumpUntilCount(Event::kRecv, 1));
  EXPECT_EQ(Received()[0].body, FromString("again"));
  close(peer);
}

// Catches manualDisconnect that leaves the socket open or reports more than once.
TEST_F(NetworkTest, ManualDisconnectClosesAndReportsOnce) {
  const int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  network.manualDisconnect();
  ASSERT_TRUE(PumpUntilCount(Event::kDisconnect, 1));
  Settle();
  EXPECT_EQ(Count(Event::kDisconnect), 1);
  EXPECT_FALSE(network.IsConnected());
  char byte;
  EXPECT_EQ(RecvExactly(peer, 1, 1000).size(), 0u);  // the peer sees the close
  EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), 0);
  close(peer);
}

// Catches a header length that cannot be a packet being trusted (a negative
// body length, or a packet that can never fit), instead of dropping the link.
TEST_F(NetworkTest, ImpossibleLengthsDropTheConnection) {
  for (uint32_t total : {0u, 6u, kMaxRecvPacketBytes + 1, 0xFFFFFFFFu}) {
    events.clear();
    const int peer = ConnectPeer();
    ASSERT_GE(peer, 0);
    const Bytes bad = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total), 0, 1, 0,
                       'x', 'y', 'z'};
    ASSERT_TRUE(SendAll(peer, Concat({ServerPacket(2, FromString("ok")), bad, ServerPacket(3, {})})));
    ASSERT_TRUE(PumpUntilCount(Event::kDisconnect, 1)) << total;
    const std::vector<Event> got = Received();
    ASSERT_EQ(got.size(), 1u) << total;
    EXPECT_EQ(got[0].type, 2);
    close(peer);
  }
}

// Catches a reconnect from inside the callback that reports a failure or a
// loss being refused (the old thread is just ending), and an update re-entered
// from a callback overwriting the body being read.
TEST_F(NetworkTest, ScriptsMayReconnectAndUpdateFromCallbacks) {
  const uint16_t closed = ClosedPort();
  int reconnects = 0;
  callback->react = [&](const Event& e) {
    network.update();  // must be ignored while dispatching
    if (!e.ok && e.kind != Event::kRecv && reconnects < 2) {
      ++reconnects;
      EXPECT_EQ(network.connect("127.0.0.1", listener.Port(), 2000), 1);
    }
  };
  ASSERT_EQ(network.connect("127.0.0.1", closed, 1000), 1);
  ASSERT_TRUE(PumpUntilCount(Event::kConnect, 2));
  EXPECT_FALSE(events[0].ok);
  EXPECT_TRUE(events[1].ok);
  int peer = listener.Accept();
  ASSERT_TRUE(SendAll(peer, Concat({ServerPacket(1, FromString("a")), ServerPacket(2, FromString("b"))})));
  ASSERT_TRUE(PumpUntilCount(Event::kRecv, 2));
  EXPECT_EQ(callback->corrupted, 0);
  close(peer);
  ASSERT_TRUE(PumpUntilCount(Event::kConnect, 3));
  EXPECT_TRUE(events.back().ok);
  EXPECT_EQ(Count(Event::kDisconnect), 1);
  EXPECT_EQ(reconnects, 2);
  peer = listener.Accept();
  ASSERT_GE(peer, 0);
  close(peer);
  callback->react = nullptr;
}

namespace {

// The descriptor of this process that is the other end of peer.
int LocalEndOf(int peer) {
  sockaddr_in remote = {};
  socklen_t length = sizeof remote;
  if (getpeername(peer, reinterpret_cast<sockaddr*>(&remote), &length) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in local = {};
    length = sizeof local;
    if (fd == peer || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    if (local.sin_family == AF_INET && local.sin_port == remote.sin_port &&
        local.sin_addr.s_addr == remote.sin_addr.s_addr)
      return fd;
  }
  return -1;
}

}  // namespace

// Catches bytes left unsent by a partial flush being overtaken by the packets
// queued in the other output stream (the server would see a broken stream).
TEST_F(NetworkTest, PacketsKeepTheirOrderWhenThePeerReadsSlowly) {
  int small = 4096;
  setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const int peer = ConnectPeer();
  ASSERT_GE(peer, 0);
  const int client = LocalEndOf(peer);
  ASSERT_GE(client, 0);
  // Small kernel buffers, so that the connection thread's flushes stop part way.
  setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

  constexpr int kPackets = 20;
  constexpr size_t kBody = 4000;
  for (int n = 0; n < kPackets; ++n) {
    const Bytes body(kBody, static_cast<unsigned char>(n));
    ASSERT_EQ(network.sendPacket(uint16_t(n), body.data(), uint32_t(body.size())), 1);
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Bytes got;
  const size_t expected = kPackets * (kBody + 4);
  ASSERT_TRUE(PumpUntil(
      [&] {
        Frame();
        Bytes chunk(8192);
        const ssize_t n = recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
      },
      [&] { return got.size() >= expected; }, 10000))
      << got.size();
  for (int n = 0; n < kPackets; ++n) {
    const Bytes packet(got.begin() + n * (kBody + 4), got.begin() + (n + 1) * (kBody + 4));
    const Bytes header = {uint8_t((kBody + 4) >> 8), uint8_t(kBody + 4), 0, uint8_t(n)};
    ASSERT_EQ(Bytes(packet.begin(), packet.begin() + 4), header) << "packet " << n;
    ASSERT_EQ(Bytes(packet.begin() + 4, packet.end()), Bytes(kBody, uint8_t(n))) << "packet " << n;
  }
  EXPECT_EQ(Count(Event::kDisconnect), 0);
  close(peer);
}

// Catches the packets a server sends right before it closes (a kick notice)
// being dropped with the connection instead of reaching the callback first,
// and a reconnect from those callbacks starting while they are delivered.
TEST_F(NetworkTest, PacketsSentJustBeforeThePeerClosesAreDelivered) {
  int refused = 0;
  callback->react = [&](const Event& e) {
    if (e.kind == Event::kRecv) refused += network.connect("127.0.0.1", listener.Port(), 100) == 0;
  };
  for (int round = 0; round < 5; ++round) {
    events.clear();
    const int peer = ConnectPeer();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(SendAll(peer, Concat({ServerPacket(1, FromString("last words")), ServerPacket(2, {})})));
    close(peer);
    ASSERT_TRUE(PumpUntilCount(Event::kDisconnect, 1));
    Settle();
    ASSERT_EQ(events.size(), 4u) << "round " << round;
    EXPECT_EQ(events[1].kind, Event::kRecv);
    EXPECT_EQ(events[1].body, FromString("last words"));
    EXPECT_EQ(events[2].kind, Event::kRecv);
    EXPECT_EQ(events[2].type, 2);
    EXPECT_EQ(events[3].kind, Event::kDisconnect);
  }
  EXPECT_EQ(refused, 10);
  callback->react = nullptr;
}

// Catches bytes still buffered after the script's own Disconnect being
// delivered, or read while a new attempt (whose thread resets the streams)
// is under way.
TEST_F(NetworkTest, NothingIsDeliveredAfterDisconnectOrDuringANewAttempt) {
  LoopbackListener silent(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(silent.Port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  for (bool reconnect : {false, true}) {
    events.clear();
    const int peer = ConnectPeer();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(SendAll(peer, ServerPacket(1, FromString("late"))));
    Frame();  // the connection thread takes the packet in
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    network.manualDisconnect();
    if (reconnect) {
      ASSERT_TRUE(PumpUntil([] {}, [&] { return network.connect("127.0.0.1", silent.Port(), 300) == 1; }));
    } else {
      ASSERT_TRUE(PumpUntil([] {}, [&] { return !network.IsConnected(); }));
    }
    Frame();
    ASSERT_EQ(events.size(), 2u) << reconnect;
    EXPECT_EQ(events[1].kind, Event::kDisconnect) << reconnect;
    if (reconnect) {
      ASSERT_TRUE(PumpUntilCount(Event::kConnect, 2));
    }
    close(peer);
  }
  for (int fd : fillers) close(fd);
}
