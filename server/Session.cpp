#include "server/Session.h"

#include <arpa/inet.h>

#include <string>

#include "link/Packet.h"
#include "link/PacketStream.h"
#include "server/Log.h"
#include "server/RequestReader.h"
#include "server/StateFile.h"
#include "server/UsersFile.h"

namespace corvaned {
namespace {
constexpr size_t kHashSize = 13;

std::string AddressText(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

class Session {
 public:
  Session(int fd, uint32_t peer, DaemonContext& context)
      : m_fd(fd), m_peer(peer), m_peerText(AddressText(peer)), m_ctx(context) {}

  void Run();

 private:
  // Each handler returns false when the connection must end.
  bool HandleLogin(const Incoming& req);
  bool HandleRequest(const Incoming& req);
  bool ListChain(uint16_t chain);
  bool AddRule(const Incoming& req);
  bool DeleteRule(const Incoming& req);
  bool SetPolicy(const Incoming& req);
  bool ListMasquerading();
  bool WriteState();

  bool Send(uint8_t code, uint16_t value = 0, const uint8_t* payload = nullptr, size_t size = 0,
            uint8_t arg = 0);
  // Waits for the client's acknowledgement of the given kind.
  bool ExpectAck(uint8_t ackKind);
  bool Read(Incoming& req, double firstByteSeconds);
  void Log(const std::string& what) const {
    LogLine((m_user.empty() ? m_peerText : m_user + "@" + m_peerText) + ": " + what);
  }

  const int m_fd;
  const uint32_t m_peer;
  const std::string m_peerText;
  DaemonContext& m_ctx;
  std::string m_user;  // printable form, set once logged in
};

void Session::Run() {
  if (!m_ctx.options.allow.Allows(m_peer)) {
    Log("connection refused, address not allowed");
    Send(code::kNotAllowed);
    return;
  }
  Log("connection accepted");
  if (!Send(code::kWelcome)) return;
  Incoming req;
  while (!m_ctx.stop.Raised()) {
    if (!Read(req, m_ctx.options.idleTimeout)) return;
    const bool keep = m_user.empty() ? HandleLogin(req) : HandleRequest(req);
    if (!keep) return;
  }
}

bool Session::Read(Incoming& req, double firstByteSeconds) {
  const ReadOutcome r = ReadRequest(m_fd, firstByteSeconds, m_ctx.options.packetTimeout, req);
  if (r == ReadOutcome::kPacket) return true;
  Log(std::string("connection closed: ") + Describe(r));
  return false;
}

bool Session::Send(uint8_t replyCode, uint16_t value, const uint8_t* payload, size_t size,
                   uint8_t arg) {
  uint8_t buf[packet::kSendBuffer];
  const uint8_t flag = payload ? 1 : 0;
  const size_t n = EncodePacket(replyCode, arg, value, flag, payload, size, buf);
  if (SendAll(m_fd, buf, n)) return true;
  Log("connection closed: send failed");
  return false;
}

bool Session::ExpectAck(uint8_t ackKind) {
  Incoming ack;
  // The client answers at once; a stalled one gets the packet deadline.
  if (!Read(ack, m_ctx.options.packetTimeout)) return false;
  if (ack.kind == ackKind) return true;
  Log("connection closed: expected acknowledgement kind " + std::to_string(ackKind) + ", got " +
      std::to_string(ack.kind));
  return false;
}

bool Session::HandleLogin(const Incoming& req) {
  if (req.kind != kind::kLogin) {
    Log("connection closed: request kind " + std::to_string(req.kind) + " before login");
    return false;
  }
  // User name, line feed, 13-byte hash.
  const std::string text(req.payload.begin(), req.payload.end());
  if (text.size() < kHashSize + 2 || text[text.size() - kHashSize - 1] != '\n') {
    Log("connection closed: malformed login text");
    return false;
  }
  const std::string user = text.substr(0, text.size() - kHashSize - 1);
  const std::string hash = text.substr(text.size() - kHashSize);
  std::string error;
  if (CheckLogin(m_ctx.options.usersPath, user, hash, error)) {
    m_user = Printable(user);
    Log("login accepted");
    return Send(code::kLoggedIn);
  }
  if (!error.empty()) LogLine(error);
  Log("login refused for user \"" + Printable(user) + "\"");
  const auto delay = m_ctx.throttle.RecordFailure(m_peer, LoginThrottle::Clock::now());
  if (m_ctx.stop.WaitFor(delay)) return false;
  Send(code::kRefused);
  return false;
}

bool Session::HandleRequest(const Incoming& req) {
  const bool chainArg = req.kind >= kind::kListChain && req.kind <= kind::kBeginChain;
  if (chainArg && !IsChain(req.arg)) {
    Log("connection closed: unknown chain " + std::to_string(req.arg));
    return false;
  }
  const bool mayCarry = req.kind == kind::kAddRule;
  if (!mayCarry && !req.payload.empty()) {
    Log("connection closed: unexpected payload for request kind " + std::to_string(req.kind));
    return false;
  }
  switch (req.kind) {
    case kind::kListChain: return ListChain(req.arg);
    case kind::kAddRule: return AddRule(req);
    case kind::kDeleteRule: return DeleteRule(req);
    case kind::kSetPolicy: return SetPolicy(req);
    case kind::kBeginChain:
      m_ctx.backend.ClearChain(req.arg);
      Log("emptied the " + ChainName(req.arg) + " chain");
      return Send(code::kDone);
    case kind::kListMasq: return ListMasquerading();
    case kind::kEnd:
      Send(code::kDone);
      Log("connection ended by the client");
      return false;
    case kind::kBeginAll:
      // Each chain is emptied by its own kind 6 that follows, so a broken
      // upload never leaves a chain empty that the client did not reach.
      Log("whole upload begins");
      return Send(code::kDone);
    case kind::kWriteScript: return WriteState();
    default:
      Log("connection closed: unexpected request kind " + std::to_string(req.kind));
      return false;
  }
}

bool Session::ListChain(uint16_t chainCode) {
  const ChainState chainState = m_ctx.backend.Chain(chainCode);
  const uint8_t arg = static_cast<uint8_t>(chainCode);
  if (chainState.rules.empty()) {
    return Send(code::kEntry, chainState.policy, nullptr, 0, arg) && ExpectAck(kind::kAckEmpty) &&
           Send(code::kDone);
  }
  uint8_t wire[RuleEntry::kWireSize];
  for (const RuleEntry& rule : chainState.rules) {
    rule.ToWire(wire);
    if (!Send(code::kEntry, chainState.policy, wire, sizeof wire, arg) || !ExpectAck(kind::kAck))
      return false;
  }
  return Send(code::kDone);
}

bool Session::AddRule(const Incoming& req) {
  if (req.payload.size() != RuleEntry::kWireSize) {
    Log("connection closed: rule of " + std::to_string(req.payload.size()) + " bytes");
    return false;
  }
  const std::string name = ChainName(req.arg);
  size_t count = 0;
  if (!m_ctx.backend.AppendRule(req.arg, RuleEntry::FromWire(req.payload.data()), count)) {
    Log("refused to add a rule to the full " + name + " chain");
    return Send(code::kRefused);
  }
  Log("added a rule to the " + name + " chain, now " + std::to_string(count) + " rules");
  return Send(code::kChanged) && ExpectAck(kind::kAck) && Send(code::kDone);
}

bool Session::DeleteRule(const Incoming& req) {
  const std::string name = ChainName(req.arg);
  size_t count = 0;
  if (!m_ctx.backend.DeleteRule(req.arg, req.flag, count)) {
    Log("refused to delete rule " + std::to_string(req.flag) + " of the " + name +
        " chain: no such rule");
    return Send(code::kRefused);
  }
  Log("deleted rule " + std::to_string(req.flag) + " of the " + name + " chain, now " +
      std::to_string(count) + " rules");
  return Send(code::kChanged) && ExpectAck(kind::kAck) && Send(code::kDone);
}

bool Session::SetPolicy(const Incoming& req) {
  if (!IsPolicy(req.value)) {
    Log("connection closed: unknown policy " + std::to_string(req.value));
    return false;
  }
  m_ctx.backend.SetPolicy(req.arg, req.value);
  Log("set the " + ChainName(req.arg) + " policy to " + ActionName(req.value));
  return Send(code::kDone);
}

bool Session::ListMasquerading() {
  uint8_t wire[MasqEntry::kWireSize];
  for (const MasqEntry& e : m_ctx.backend.Masquerading()) {
    e.ToWire(wire);
    if (!Send(code::kMasqEntry, 0, wire, sizeof wire) || !ExpectAck(kind::kAck)) return false;
  }
  return Send(code::kDone);
}

bool Session::WriteState() {
  std::string error;
  bool saved = false;
  if (m_ctx.options.statePath.empty()) {
    error = "no state file is configured";
  } else {
    const std::lock_guard lock(m_ctx.saveMutex);
    saved = SaveStateFile(m_ctx.options.statePath, m_ctx.hostName, m_ctx.backend.Snapshot(),
                          error);
  }
  if (!saved) {
    Log("could not save the firewall: " + error);
    return Send(code::kRefused);
  }
  Log("saved the firewall to " + m_ctx.options.statePath);
  return Send(code::kDone);
}
}  // namespace

void ServeConnection(int fd, uint32_t peer, DaemonContext& context) {
  Session(fd, peer, context).Run();
}
}  // namespace corvaned
