// Puts request packets together from bytes as they arrive, with no socket:
// the reader feeds it what recv gave, a fuzzer or a test feeds it bytes
// directly. It asks for no more than the packet it is on still needs, so a
// reader that reads only Wanted() bytes never takes bytes of the next packet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "proto/Packet.h"
#include "server/RequestCodec.h"

namespace corvaned {
class RequestAssembler {
 public:
  enum class State {
    kNeedMore,     // the packet is not complete yet
    kPacket,       // a whole packet with a matching checksum, in Take()
    kBadLength,    // the length byte cannot be right
    kBadChecksum,  // the checksum does not match
  };

  // How many more bytes the packet needs: what a reader may read next.
  size_t Wanted() const { return m_want - m_have; }
  // Bytes of the packet that arrived so far (0: none of a packet began).
  size_t Have() const { return m_have; }

  // Takes up to Wanted() of the n bytes; returns how many it took. After a
  // state other than kNeedMore it takes nothing until Reset().
  size_t Feed(const uint8_t* data, size_t n);
  State Current() const { return m_state; }
  // The packet once Current() is kPacket.
  const Incoming& Take() const { return m_packet; }
  // Ready for the next packet.
  void Reset();

 private:
  uint8_t m_buf[packet::kMaximum] = {};
  size_t m_have = 0;
  size_t m_want = packet::kMinimum;  // the shortest packet's worth, then what its length says
  bool m_lengthKnown = false;
  State m_state = State::kNeedMore;
  Incoming m_packet;
};
}  // namespace corvaned
