// Requests read from a real socket, with and without the read buffer: with
// it, one read serves the requests a client wrote ahead in one go, and a
// fault in one of them is seen at that one; without it, nothing past the
// request leaves the socket.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "base/Transport.h"
#include "base/UniqueFd.h"
#include "proto/Packet.h"
#include "server/RequestReader.h"

using namespace corvaned;

namespace {
// Never fires; counts how often a read was watched.
class CountingWatchdog : public Watchdog {
 public:
  // Ignores the deadline and just counts, so the tests can tell a read that had to wait on the
  // socket from one served out of the buffer.
  void Arm(Clock::time_point) override { ++armed; }
  bool Disarm() override { return true; }
  int armed = 0;
};

// Half a minute, far more than these tests need. The other deadlines keep their defaults.
ReadDeadlines Far() {
  ReadDeadlines d;
  d.firstByte = Watchdog::Clock::now() + std::chrono::seconds(30);
  return d;
}

// Two connected ends of a local stream: the code under test reads from one, the test writes to the
// other in the client's place. Resetting the writer early closes that end and gives the reader an
// end of input.
struct Pair {
  Pair() {
    int fds[2];
    // EXPECT, because the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    reader.Reset(fds[0]);
    writer.Reset(fds[1]);
  }
  void Write(const std::string& bytes) const {
    // Nobody needs to be reading yet: the few bytes fit the socket's own buffer, so one send has
    // to take them whole.
    ASSERT_EQ(send(writer.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  int Unread() const {
    // Starts at -1, so a failed ioctl is not mistaken for an empty socket.
    int n = -1;
    ioctl(reader.Get(), FIONREAD, &n);
    return n;
  }
  UniqueFd reader, writer;
};

const std::string kRule(72, '\x05');
std::string List() { return PacketBytes(kind::kListChain, 1, 0, 0, ""); }
std::string Add() { return PacketBytes(kind::kAddRule, 0, 0, 1, kRule); }
std::string Ack() { return PacketBytes(kind::kAck, 0, 0, 0, ""); }
}  // namespace

TEST(RequestReader, OneReadServesTheRequestsWrittenInOneGo) {
  Pair p;
  p.Write(Add() + Ack() + List());
  PlainTransport t(p.reader.Get());
  CountingWatchdog watchdog;
  RequestBuffer buffer;
  std::vector<uint8_t> kinds;
  Incoming in;
  // Returns the first request only; the other two must now be waiting in the buffer.
  ASSERT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), RequestStatus::kPacket);
  kinds.push_back(in.kind);
  EXPECT_EQ(p.Unread(), 0) << "the first read took what the socket held";
  EXPECT_EQ(watchdog.armed, 1);
  // Empties the buffer through the same call. The count of watched reads must stay at one, as
  // these requests need no socket.
  while (!buffer.Empty()) {
    ASSERT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), RequestStatus::kPacket);
    kinds.push_back(in.kind);
  }
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kind::kAddRule, kind::kAck, kind::kListChain}));
  EXPECT_EQ(watchdog.armed, 1) << "requests already read wait for nothing";
}

TEST(RequestReader, ARequestBegunInTheBufferIsCompletedFromTheSocket) {
  Pair p;
  const std::string add = Add();
  // One whole request and the first 30 bytes of another, so the buffer is left holding an
  // unfinished one.
  p.Write(Ack() + add.substr(0, 30));
  PlainTransport t(p.reader.Get());
  CountingWatchdog watchdog;
  RequestBuffer buffer;
  Incoming in;
  ASSERT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), RequestStatus::kPacket);
  EXPECT_EQ(in.kind, kind::kAck);
  std::thread rest([&] {
    // Gives the reader time to start waiting for the rest. The result is the same if the bytes
    // arrive earlier.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Write(add.substr(30));
  });
  // EXPECT, since an ASSERT would return here with the thread still joinable, and destroying it
  // then ends the program.
  EXPECT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), RequestStatus::kPacket);
  rest.join();
  EXPECT_EQ(in.kind, kind::kAddRule);
  EXPECT_EQ(in.payload, std::vector<uint8_t>(kRule.begin(), kRule.end()));
  EXPECT_TRUE(buffer.Empty());
}

TEST(RequestReader, AFaultBehindBufferedRequestsIsSeenAtItsOwnRequest) {
  std::string badSum = List();
  badSum.back() = static_cast<char>(badSum.back() ^ 0x40);
  std::string badLength = List();
  badLength[packet::at::kLength] = 10;
  // taken: what the daemon's loop gets from the buffer before it reads
  // (TakeWhole); nothing where it leaves the request to ReadRequest.
  const struct {
    // Each row puts its bytes behind a good acknowledgement. The first read must succeed whatever
    // follows, and the fault must come up at the second.
    const char* name;
    std::string behind;
    RequestStatus second;
    std::optional<RequestStatus> taken;
  } rows[] = {
      {"a good request", List(), RequestStatus::kPacket, RequestStatus::kPacket},
      {"bad checksum", badSum, RequestStatus::kBadChecksum, RequestStatus::kBadChecksum},
      {"a length below a packet's", badLength, RequestStatus::kBadLength, std::nullopt},
      {"a request begun only", Add().substr(0, 30), RequestStatus::kCutShort, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair p;
    p.Write(Ack() + row.behind);
    // What was written can still be read. After it comes the end of input, which turns the
    // unfinished request into one cut short instead of a wait.
    p.writer.Reset();
    PlainTransport t(p.reader.Get());
    CountingWatchdog watchdog;
    RequestBuffer buffer;
    Incoming in;
    EXPECT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), RequestStatus::kPacket);
    // TakeWhole is tried on a copy, so ReadRequest afterwards works on the same buffered bytes and
    // the two answers can be compared.
    RequestBuffer copy = buffer;
    Incoming taken;
    EXPECT_EQ(copy.TakeWhole(taken), row.taken);
    EXPECT_EQ(ReadRequest(t, watchdog, Far(), in, &buffer), row.second);
    if (row.taken == RequestStatus::kPacket) {
      EXPECT_EQ(taken.kind, in.kind);
      EXPECT_EQ(taken.arg, in.arg);
      EXPECT_TRUE(copy.Empty());
    }
  }
}

TEST(RequestReader, ClosedAfterBufferedRequestsOrInTheMiddleOfOne) {
  const struct {
    const char* name;
    std::string bytes;
    RequestStatus last;
  } rows[] = {
      {"between packets", Ack() + List(), RequestStatus::kClosed},
      {"in the middle of one", Ack() + Add().substr(0, 20), RequestStatus::kCutShort},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair p;
    p.Write(row.bytes);
    p.writer.Reset();
    PlainTransport t(p.reader.Get());
    CountingWatchdog watchdog;
    RequestBuffer buffer;
    Incoming in;
    RequestStatus s = RequestStatus::kPacket;
    int packets = 0;
    while ((s = ReadRequest(t, watchdog, Far(), in, &buffer)) == RequestStatus::kPacket) ++packets;
    EXPECT_EQ(s, row.last);
    // A close on a packet boundary comes after two whole requests. In the other row the second
    // request is the broken one, so one is counted.
    EXPECT_EQ(packets, row.last == RequestStatus::kClosed ? 2 : 1);
  }
}

// What follows a request without the buffer (a TLS handshake after the
// request to start it) stays in the socket for its own reader.
TEST(RequestReader, WithoutTheBufferNothingPastTheRequestIsRead) {
  Pair p;
  // Begins like a TLS handshake record. The space after \x01 ends the escape; a letter a directly
  // behind it would be read as another hex digit.
  const std::string after = "\x16\x03\x01 a handshake";
  p.Write(List() + after);
  PlainTransport t(p.reader.Get());
  CountingWatchdog watchdog;
  Incoming in;
  ASSERT_EQ(ReadRequest(t, watchdog, Far(), in), RequestStatus::kPacket);
  EXPECT_EQ(in.kind, kind::kListChain);
  // The bytes left in the socket are exactly those behind the request, so the next reader finds
  // its first byte in place.
  EXPECT_EQ(p.Unread(), static_cast<int>(after.size()));
}
