#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>

#include "NetTestSupport.h"
#include "net/PISocket.h"
#include "net/SocketInputStream.h"
#include "net/SocketOutputStream.h"

using namespace nettest;

namespace {

Bytes Sequence(size_t n, unsigned seed = 0) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
  return bytes;
}

// Waits until the socket reports at least n readable bytes.
bool WaitAvailable(int fd, int n) {
  return PumpUntil([] {}, [&] { return PISocket::Available(fd) >= n; });
}

// Puts 10 bytes at the very end of the ring and 5 at its start.
void MakeWrapped(SocketInputStream* stream, TcpPair* pair, const Bytes& data) {
  ASSERT_TRUE(stream->initSize());
  ASSERT_EQ(stream->fillhead(data.data(), 10), 10u);
  ASSERT_EQ(stream->head(), kSocketStreamInitialBytes - 10);
  ASSERT_TRUE(MakeTcpPair(pair));
  ASSERT_TRUE(SendAll(pair->server, Bytes(data.begin() + 10, data.end())));
  ASSERT_TRUE(WaitAvailable(pair->client, 5));
  ASSERT_EQ(stream->fill(pair->client), 5);
  ASSERT_EQ(stream->tail(), 5u);
}

}  // namespace

// Catches copies that ignore the wrap at the end of the ring.
TEST(SocketInputStream, ReadsWrappedBytesInOrder) {
  SocketInputStream stream;
  TcpPair pair;
  const Bytes data = Sequence(15, 3);
  MakeWrapped(&stream, &pair, data);
  ASSERT_EQ(stream.length(), 15u);

  Bytes got(15);
  ASSERT_EQ(stream.peek(got.data(), 15), 1);
  EXPECT_EQ(got, data);
  EXPECT_EQ(stream.peek(got.data(), 16), 0);
  ASSERT_EQ(stream.skip(8), 1);  // crosses the end
  Bytes rest(7);
  EXPECT_EQ(stream.read(rest.data(), 8), 0u);
  ASSERT_EQ(stream.read(rest.data(), 7), 7u);
  EXPECT_EQ(rest, Bytes(data.begin() + 8, data.end()));
  EXPECT_EQ(stream.length(), 0u);
  EXPECT_EQ(stream.skip(1), 0);
}

// Catches a wrong growth rule or growth that scrambles wrapped data.
TEST(SocketStreams, GrowthRuleKeepsDataInOrder) {
  struct Case {
    uint32_t extra;
    uint32_t capacity;
  } cases[] = {{1, 49152}, {16383, 49152}, {16384, 49152}, {20000, 52768}};
  for (const Case& c : cases) {
    SocketInputStream stream;
    TcpPair pair;
    const Bytes data = Sequence(15, c.extra);
    MakeWrapped(&stream, &pair, data);
    ASSERT_EQ(stream.resize(c.extra), 1);
    EXPECT_EQ(stream.capacity(), c.capacity) << c.extra;
    EXPECT_EQ(stream.head(), 0u);
    EXPECT_EQ(stream.tail(), 15u);
    Bytes got(15);
    ASSERT_EQ(stream.read(got.data(), 15), 15u);
    EXPECT_EQ(got, data);
  }
}

// Catches a full ring (head == tail) that would read as empty.
TEST(SocketOutputStream, WritingExactlyTheFreeSpaceGrows) {
  SocketOutputStream stream;
  ASSERT_TRUE(stream.initSize());
  const Bytes almost = Sequence(kSocketStreamInitialBytes - 2);
  ASSERT_EQ(stream.write(almost.data(), uint32_t(almost.size())), almost.size());
  EXPECT_EQ(stream.capacity(), kSocketStreamInitialBytes);
  ASSERT_EQ(stream.freeSpace(), 1u);
  const unsigned char one = 0xAB;
  ASSERT_EQ(stream.write(&one, 1), 1u);
  EXPECT_GT(stream.capacity(), kSocketStreamInitialBytes);
  EXPECT_EQ(stream.length(), kSocketStreamInitialBytes - 1);
}

// Catches fill results that hide a closed peer or report "nothing" as an error.
TEST(SocketInputStream, FillReportsPeerCloseAndNothingReady) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair));
  SocketInputStream stream;
  ASSERT_TRUE(stream.initSize());
  EXPECT_EQ(stream.fill(pair.client), 0);  // EAGAIN
  close(pair.server);
  pair.server = -1;
  ASSERT_TRUE(PumpUntil([] {}, [&] {
    char probe;
    return recv(pair.client, &probe, 1, MSG_PEEK) == 0;
  }));
  EXPECT_EQ(stream.fill(pair.client), -1);
}

// Catches a fill that stops at the initial capacity or loses bytes while growing.
TEST(SocketInputStream, FillGrowsForABurstAndKeepsOrder) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair, 1 << 20));
  const Bytes burst = Sequence(70000, 9);
  ASSERT_TRUE(SendAll(pair.server, burst));
  ASSERT_TRUE(WaitAvailable(pair.client, int(burst.size())));
  SocketInputStream stream;
  ASSERT_TRUE(stream.initSize());
  EXPECT_EQ(stream.fill(pair.client), int(burst.size()));
  EXPECT_GT(stream.capacity(), burst.size());
  Bytes got(burst.size());
  ASSERT_EQ(stream.read(got.data(), uint32_t(got.size())), got.size());
  EXPECT_EQ(got, burst);
}

// Catches an input stream that grows past its limit for a flooding peer.
TEST(SocketInputStream, FillRefusesMoreThanTheLimit) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair, 1 << 20));
  const Bytes flood = Sequence(kSocketStreamLimitBytes + 1000);
  ASSERT_TRUE(SendAll(pair.server, flood));
  ASSERT_TRUE(WaitAvailable(pair.client, int(flood.size())));
  SocketInputStream stream;
  ASSERT_TRUE(stream.initSize());
  EXPECT_EQ(stream.fill(pair.client), -1);
}

// Catches a flush that drops or reorders bytes when the socket takes only part.
TEST(SocketOutputStream, PartialFlushesKeepTheRestQueued) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair, 0, 4096));
  int small = 4096;
  setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketOutputStream stream;
  ASSERT_TRUE(stream.initSize());
  // Start mid-ring so that the queued bytes wrap.
  const Bytes filler = Sequence(30000);
  stream.write(filler.data(), uint32_t(filler.size()));
  ASSERT_EQ(stream.flush(pair.client), int(filler.size()));
  ASSERT_EQ(RecvExactly(pair.server, filler.size()).size(), filler.size());

  const Bytes data = Sequence(100000, 5);
  ASSERT_EQ(stream.write(data.data(), uint32_t(data.size())), data.size());
  // The socket takes only part; "would block" reads as 0 with the rest kept.
  EXPECT_EQ(stream.flush(pair.client), 0);
  const uint32_t left = stream.length();
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, data.size());

  Bytes got;
  ASSERT_TRUE(PumpUntil(
      [&] {
        ASSERT_GE(stream.flush(pair.client), 0);
        Bytes chunk(8192);
        const ssize_t n = recv(pair.server, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
      },
      [&] { return got.size() == data.size(); }));
  EXPECT_EQ(got, data);
  EXPECT_EQ(stream.length(), 0u);
}

// Catches an output stream that keeps queueing for a peer that stopped reading.
TEST(SocketOutputStream, FlushRefusesPastTheLimit) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair));
  SocketOutputStream stream;
  ASSERT_TRUE(stream.initSize());
  const Bytes data = Sequence(kSocketStreamLimitBytes);
  ASSERT_EQ(stream.write(data.data(), uint32_t(data.size())), data.size());
  ASSERT_GT(stream.capacity(), kSocketStreamLimitBytes);
  EXPECT_EQ(stream.flush(pair.client), -1);
}

// Catches carried-over bytes that are not read first, or a fillhead that fills the ring.
TEST(SocketInputStream, FillheadPutsBytesInFront) {
  SocketInputStream stream;
  ASSERT_TRUE(stream.initSize());
  const Bytes head = Sequence(7, 1);
  ASSERT_EQ(stream.fillhead(head.data(), 7), 7u);
  Bytes got(7);
  ASSERT_EQ(stream.read(got.data(), 7), 7u);
  EXPECT_EQ(got, head);

  // A carry-over one byte larger than the free space would fill the ring
  // completely (reading as empty) unless it grows.
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair));
  const Bytes later = Sequence(100, 2);
  ASSERT_TRUE(SendAll(pair.server, later));
  ASSERT_TRUE(WaitAvailable(pair.client, 100));
  ASSERT_EQ(stream.fill(pair.client), 100);
  const Bytes carry = Sequence(stream.freeSpace() + 1, 3);
  ASSERT_EQ(stream.fillhead(carry.data(), uint32_t(carry.size())), carry.size());
  ASSERT_EQ(stream.length(), carry.size() + later.size());
  Bytes all(stream.length());
  ASSERT_EQ(stream.read(all.data(), uint32_t(all.size())), all.size());
  EXPECT_EQ(all, Concat({carry, later}));
}

// Catches a timed connect that waits forever or leaks its descriptor.
TEST(PISocket, TimedConnectGivesUpWithoutLeaking) {
  // A listener that never accepts and whose backlog is full drops new SYNs.
  LoopbackListener listener(0);
  std::vector<int> fillers;
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(listener.Port());
  for (int i = 0; i < 4; ++i) {
    const int fd = PISocket::Connect(&target, 100);
    if (fd >= 0) fillers.push_back(fd);
  }
  ASSERT_FALSE(fillers.empty());

  const int before = OpenDescriptorCount();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PISocket::Connect(&target, 300), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(OpenDescriptorCount(), before);

  target.sin_port = htons(ClosedPort());
  EXPECT_EQ(PISocket::Connect(&target, 1000), -1);
  EXPECT_EQ(OpenDescriptorCount(), before);
  for (int fd : fillers) PISocket::Close(fd);
}

// Catches Append losing or reordering bytes when the stream it takes from
// wraps round the end of its ring, or leaving bytes behind in it.
TEST(SocketOutputStream, AppendTakesWrappedBytesInOrder) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(&pair, 0, 4096));
  int small = 4096;
  setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketOutputStream later;
  ASSERT_TRUE(later.initSize());
  const Bytes first = Sequence(100000, 1);
  ASSERT_EQ(later.write(first.data(), uint32_t(first.size())), first.size());
  ASSERT_EQ(later.flush(pair.client), 0);  // part went out
  const uint32_t sent = uint32_t(first.size()) - later.length();
  ASSERT_GT(sent, 8u);
  const Bytes second = Sequence(sent / 2, 2);
  const uint32_t capacity = later.capacity();
  ASSERT_EQ(later.write(second.data(), uint32_t(second.size())), second.size());
  ASSERT_EQ(later.capacity(), capacity);
  ASSERT_LT(later.tail(), later.head());  // wrapped

  SocketOutputStream earlier;
  ASSERT_TRUE(earlier.initSize());
  const Bytes queued = Sequence(50, 3);
  earlier.write(queued.data(), uint32_t(queued.size()));
  ASSERT_TRUE(earlier.Append(later));
  EXPECT_EQ(later.length(), 0u);

  const Bytes expected = Concat({queued, Bytes(first.begin() + sent, first.end()), second});
  ASSERT_EQ(earlier.length(), expected.size());
  TcpPair out;
  ASSERT_TRUE(MakeTcpPair(&out));
  Bytes got;
  ASSERT_TRUE(PumpUntil(
      [&] {
        ASSERT_GE(earlier.flush(out.client), 0);
        Bytes chunk(65536);
        const ssize_t n = recv(out.server, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
      },
      [&] { return got.size() >= expected.size(); }));
  EXPECT_EQ(got, expected);
}
