/*
 * Runs request and reply exchanges with the daemon over one blocking socket, which the object owns
 * and closes. Send, SendPacket and SendRaw give a test less and less help in forming its bytes,
 * and Read decodes one packet. The helpers for listings and changes are built on Send and Read and
 * acknowledge what they receive before reading on. The greeting comes unasked, so GreetAndLogin
 * must run before other requests. After a helper reports failure the exchange may have stopped
 * halfway, and later replies may belong to it.
 */
#include "RawClient.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "proto/LoginHash.h"
#include "link/PacketStream.h"
#include "support/TestDaemon.h"

RawClient::RawClient(const std::string& address, const std::string& source)
    : m_fd(testing_support::ConnectTo(address, source)) {
  // A failed connection leaves the descriptor negative; Connected then says so and the destructor
  // closes nothing.
  if (m_fd < 0) return;
  timeval tv{5, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Takes ownership: the destructor closes the descriptor, so the caller must not.
RawClient::RawClient(int connected) : m_fd(connected) {
  timeval tv{5, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

RawClient::~RawClient() {
  if (m_fd >= 0) close(m_fd);
}

bool RawClient::Read(Reply& reply) {
  uint8_t buf[packet::kRecvBuffer];
  const ssize_t n = ReadPacket(m_fd, buf, sizeof buf);
  // The minimum is cast to a signed type because a negative n would otherwise turn into a huge
  // unsigned number and pass.
  if (n < static_cast<ssize_t>(packet::kMinimum)) return false;
  return DecodeReply(buf, static_cast<size_t>(n), reply);
}

uint8_t RawClient::ReadCode() {
  Reply r;
  return Read(r) ? r.code : 0;
}

bool RawClient::SeesClose() {
  uint8_t buf[512];
  for (;;) {
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    // A reset counts as closed too: TCP sends one when a socket is closed with input still unread.
    if (n < 0) return errno == ECONNRESET;  // a time-out means it stayed open
  }
}

bool RawClient::Send(uint8_t k, uint8_t arg, uint16_t number, const void* payload, size_t size) {
  const auto req = MakeRequest(k, arg, number, payload, size);
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodeRequest(*req, buf);
  return SendAll(m_fd, buf, n);
}

// The flag is given apart from the payload, so the two can be made to contradict each other.
bool RawClient::SendPacket(uint8_t k, uint8_t arg, uint16_t value, uint8_t flag,
                           const std::string& payload) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodePacket(k, arg, value, flag, reinterpret_cast<const uint8_t*>(payload.data()),
                                payload.size(), buf);
  return SendAll(m_fd, buf, n);
}

bool RawClient::SendRaw(const std::string& bytes) {
  return SendAll(m_fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool RawClient::GreetAndLogin(const std::string& user, const std::string& password) {
  if (ReadCode() != code::kWelcome) return false;
  const std::string text = LoginText(user, password);
  return Send(kind::kLogin, 0, 0, text.data(), text.size()) && ReadCode() == code::kLoggedIn;
}

bool RawClient::ListChain(uint8_t chain, uint16_t& policy,
                          std::vector<std::array<uint8_t, 72>>& rules) {
  rules.clear();
  if (!Send(kind::kListChain, chain)) return false;
  Reply r;
  if (!Read(r)) return false;
  for (bool first = true;; first = false) {
    // Done in place of a first entry also succeeds, leaving policy as the caller set it.
    if (r.code == code::kDone) return true;
    if (r.code != code::kEntry) return false;
    if (first) policy = r.number;
    // No rule in the entry means an empty chain, which takes its own kind of acknowledgement.
    // Otherwise three rules take three entries, three acknowledgements and then done.
    if (!r.flag) return Send(kind::kAckEmpty) && ReadCode() == code::kDone;
    // Guards the copy of exactly 72 bytes below.
    if (r.payloadSize != 72) return false;
    std::array<uint8_t, 72> entry;
    std::memcpy(entry.data(), r.payload->data(), 72);
    rules.push_back(entry);
    if (!Send(kind::kAck) || !Read(r)) return false;
  }
}

namespace {
// Finishes an add or a delete. A refusal ends the exchange at once; a change must be acknowledged
// before done comes. Anything else gives 0.
uint8_t Changed(RawClient& c) {
  const uint8_t first = c.ReadCode();
  if (first != code::kChanged) return first == code::kRefused ? first : 0;
  if (!c.Send(kind::kAck)) return 0;
  return c.ReadCode() == code::kDone ? code::kDone : 0;
}
}  // namespace

uint8_t RawClient::AddRule(uint8_t chain, const std::array<uint8_t, 72>& wire) {
  if (!Send(kind::kAddRule, chain, 0, wire.data(), wire.size())) return 0;
  return Changed(*this);
}

uint8_t RawClient::DeleteRule(uint8_t chain, uint8_t number) {
  if (!Send(kind::kDeleteRule, chain, number)) return 0;
  return Changed(*this);
}

bool RawClient::Simple(uint8_t k, uint8_t arg, uint16_t number) {
  return Send(k, arg, number) && ReadCode() == code::kDone;
}

bool RawClient::ListMasquerading(std::vector<std::array<uint8_t, 16>>& entries) {
  entries.clear();
  if (!Send(kind::kListMasq, 10)) return false;
  Reply r;
  if (!Read(r)) return false;
  while (r.code == code::kMasqEntry) {
    if (r.payloadSize != 16) return false;
    std::array<uint8_t, 16> e;
    std::memcpy(e.data(), r.payload->data(), 16);
    entries.push_back(e);
    if (!Send(kind::kAck) || !Read(r)) return false;
  }
  return r.code == code::kDone;
}

std::string PacketBytes(uint8_t k, uint8_t arg, uint16_t value, uint8_t flag,
                        const std::string& payload) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodePacket(k, arg, value, flag, reinterpret_cast<const uint8_t*>(payload.data()),
                                payload.size(), buf);
  return {reinterpret_cast<char*>(buf), n};
}

// Byte i is seed * 7 + i, cut to eight bits: seed 1 starts at 7, seed 3 at 21. As 7 is odd, no two
// seeds share a first byte.
std::array<uint8_t, 72> SampleRule(uint8_t seed) {
  std::array<uint8_t, 72> w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint8_t>(seed * 7 + i);
  // From here on the pattern is overwritten where bytes have a set meaning. Seed 7 gives flags
  // 0x07, seed 9 gives 0x05.
  w[28] = static_cast<uint8_t>(0x04 | (seed % 4));  // flags: accept + protocol
  w[29] = 0;
  w[30] = 1;  // one source port
  w[31] = 0;
  w[32] = 1;  // one destination port
  w[33] = 0;
  return w;
}
