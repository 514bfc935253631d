// Request packets put together from bytes however they arrive, without a
// socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RawClient.h"
#include "proto/Packet.h"
#include "server/RequestAssembler.h"

using namespace corvaned;
using State = RequestAssembler::State;

namespace {
// The largest size_t, which no count of left-over bytes can reach.
constexpr size_t kAny = ~size_t{0};

// Feeds bytes in pieces of `piece` (0: all at once); returns the states after
// each packet ended and the bytes left over after the last one.
struct Fed {
  std::vector<State> states;
  std::vector<uint8_t> kinds;
  size_t leftOver = 0;
};
// Feed may take less than it is offered when a packet ends, so the position moves on by what it
// took and the next packet starts exactly there.
Fed FeedAll(const std::string& bytes, size_t piece) {
  Fed fed;
  RequestAssembler a;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t offer = piece ? std::min(piece, bytes.size() - at) : bytes.size() - at;
    at += a.Feed(p + at, offer);
    if (a.Current() == State::kNeedMore) continue;
    fed.states.push_back(a.Current());
    // A fault ends the run without a Reset; the bytes not yet taken become leftOver.
    if (a.Current() != State::kPacket) break;
    // The packet is taken out before Reset makes the assembler ready for the next one.
    fed.kinds.push_back(a.Take().kind);
    a.Reset();
  }
  fed.leftOver = bytes.size() - at;
  // Have tells a packet begun from none at all. Without it, input ending cleanly between packets
  // would look cut short.
  if (a.Current() == State::kNeedMore && a.Have()) fed.states.push_back(State::kNeedMore);
  return fed;
}
}  // namespace

TEST(RequestAssembler, PacketsComeWholeWhateverTheirPiecesAndNeverTakeTheNext) {
  const std::string rule(72, '\x05');
  const std::string two = PacketBytes(kind::kAddRule, 0, 0, 1, rule) + PacketBytes(kind::kListChain, 1, 0, 0, "");
  std::string badSum = PacketBytes(kind::kListChain, 1, 0, 0, "");
  // Flips a single bit in the last byte, so the packet and its checksum no longer agree.
  badSum.back() = static_cast<char>(badSum.back() ^ 0x40);
  std::string badLength = PacketBytes(kind::kListChain, 1, 0, 0, "");
  // One less than the 11 bytes of the shortest packet.
  badLength[packet::at::kLength] = 10;
  // The length byte still announces the whole rule packet, so the assembler goes on waiting.
  const std::string cut = PacketBytes(kind::kAddRule, 0, 0, 1, rule).substr(0, 40);
  const struct {
    const char* name;
    std::string bytes;
    std::vector<State> states;
    std::vector<uint8_t> kinds;
    size_t leftOver;  // kAny: wherever the fault was seen
  } cases[] = {
      {"two packets", two, {State::kPacket, State::kPacket}, {kind::kAddRule, kind::kListChain}, 0},
      {"bad checksum", badSum, {State::kBadChecksum}, {}, 0},
      {"a length below a packet's", badLength + "xyz", {State::kBadLength}, {}, kAny},
      {"cut short", cut, {State::kNeedMore}, {}, 0},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{11}}) {
      const Fed fed = FeedAll(c.bytes, piece);
      EXPECT_EQ(fed.states, c.states) << c.name << ", pieces of " << piece;
      EXPECT_EQ(fed.kinds, c.kinds) << c.name << ", pieces of " << piece;
      if (c.leftOver != kAny) {
        EXPECT_EQ(fed.leftOver, c.leftOver) << c.name << ", pieces of " << piece;
      }
    }
}

TEST(RequestAssembler, AsksForTheShortestPacketThenWhatTheLengthSays) {
  const std::string rule(72, '\x05');
  const std::string bytes = PacketBytes(kind::kAddRule, 0, 0, 1, rule);
  RequestAssembler a;
  EXPECT_EQ(a.Wanted(), packet::kMinimum);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The length byte is the fifth, so five bytes are just enough to learn the packet's full size.
  EXPECT_EQ(a.Feed(p, 5), 5u);
  EXPECT_EQ(a.Wanted(), bytes.size() - 5);
  EXPECT_EQ(a.Feed(p + 5, bytes.size()), bytes.size() - 5);
  EXPECT_EQ(a.Current(), State::kPacket);
  EXPECT_EQ(a.Feed(p, 1), 0u) << "takes nothing until Reset";
  // The refused byte above must not have disturbed the finished packet.
  EXPECT_EQ(a.Take().payload.size(), 72u);
}
