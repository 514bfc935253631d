/*
 * Gathers one packet in a fixed buffer: first the shortest packet's worth is wanted, then what the
 * length byte announces, and the complete packet is decoded once.
 */
#include "server/RequestAssembler.h"

#include <algorithm>
#include <cstring>

namespace corvaned {
size_t RequestAssembler::Feed(const uint8_t* data, size_t n) {
  if (m_state != State::kNeedMore) return 0;
  const size_t taken = std::min(n, Wanted());
  std::memcpy(m_buf + m_have, data, taken);
  m_have += taken;
  if (!m_lengthKnown && m_have > packet::at::kLength) {
    m_lengthKnown = true;
    m_want = AnnouncedLength(m_buf);
    if (m_want == 0) {
      // Wanted() drops to 0, so a reader going by it stops at a packet whose end is unknown.
      m_want = m_have;
      m_state = State::kBadLength;
      return taken;
    }
  }
  if (m_have < m_want) return taken;
  switch (DecodeRequest(m_buf, m_have, m_packet)) {
    case DecodeStatus::kOk: m_state = State::kPacket; break;
    case DecodeStatus::kBadLength: m_state = State::kBadLength; break;
    case DecodeStatus::kBadChecksum: m_state = State::kBadChecksum; break;
  }
  return taken;
}

void RequestAssembler::Reset() { *this = RequestAssembler(); }
}  // namespace corvaned
