#include "server/Session.h"

#include <arpa/inet.h>

#include <string>

#include "link/Packet.h"
#include "link/PacketStream.h"
#include "server/Log.h"
#include "server/RequestReader.h"
#include "server/StagedUpload.h"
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
  ~Session() {
    if (const size_t dropped = m_staged.Discard())
      Log("dropped " + std::to_string(dropped) + " staged changes that were never completed");
  }

  void Run();

 private:
  // Each handler returns false when the connection must end.
  bool HandleLogin(const Incoming& req);
  bool HandleRequest(const Incoming& req);
  bool ListChain(ChainId chain);
  bool BeginChain(ChainId chain);
  bool AddRule(const Incoming& req, ChainId chain);
  bool DeleteRule(const Incoming& req, ChainId chain);
  bool SetPolicy(const Incoming& req, ChainId chain);
  // Commits what is staged; false (with a log line) when that failed.
  bool CommitStaged();
  // A one-change transaction, committed at once.
  template <class Change>
  BackendResult CommitAlone(Change change);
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
  StagedUpload m_staged;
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
  const std::optional<ChainId> chain = ChainFromCode(req.arg);
  if (chainArg && !chain) {
    Log("connection closed: unknown chain " + std::to_string(req.arg));
    return false;
  }
  const bool mayCarry = req.kind == kind::kAddRule;
  if (!mayCarry && !req.payload.empty()) {
    Log("connection closed: unexpected payload for request kind " + std::to_string(req.kind));
    return false;
  }
  if (m_staged.Active() && !(chainArg && m_staged.Continues(req.kind, *chain)) &&
      !CommitStaged())
    return Send(code::kRefused);
  switch (req.kind) {
    case kind::kListChain: return ListChain(*chain);
    case kind::kAddRule: return AddRule(req, *chain);
    case kind::kDeleteRule: return DeleteRule(req, *chain);
    case kind::kSetPolicy: return SetPolicy(req, *chain);
    case kind::kBeginChain: return BeginChain(*chain);
    case kind::kListMasq: return ListMasquerading();
    case kind::kEnd:
      Send(code::kDone);
      Log("connection ended by the client");
      return false;
    case kind::kBeginAll:
      // Nothing changes until the whole upload is in.
      m_staged.BeginWhole(m_ctx.backend);
      Log("whole upload begins");
      return Send(code::kDone);
    case kind::kWriteScript: return WriteState();
    default:
      Log("connection closed: unexpected request kind " + std::to_string(req.kind));
      return false;
  }
}

bool Session::CommitStaged() {
  const size_t changes = m_staged.Transaction().Ops().size();
  const BackendResult r = m_staged.Commit(m_ctx.backend);
  if (r.ok()) {
    if (changes > 0) Log("applied " + std::to_string(changes) + " staged changes");
    return true;
  }
  Log("could not apply " + std::to_string(changes) + " staged changes, none applied: " +
      Describe(r.status) + (r.message.empty() ? "" : ", " + r.message));
  return false;
}

template <class Change>
BackendResult Session::CommitAlone(Change change) {
  FirewallTransaction t = m_ctx.backend.Begin();
  BackendResult r = change(t);
  if (!r.ok()) return r;
  return CommitChanges(m_ctx.backend, t);
}

bool Session::ListChain(ChainId chain) {
  ChainState chainState;
  if (const BackendResult r = m_ctx.backend.ReadChain(chain, chainState); !r.ok()) {
    Log("could not read the " + ChainName(ChainCode(chain)) + " chain: " + r.message);
    return Send(code::kRefused);
  }
  const uint8_t arg = ChainCode(chain);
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

bool Session::BeginChain(ChainId chain) {
  const std::string name = ChainName(ChainCode(chain));
  if (const BackendResult r = m_staged.BeginChain(m_ctx.backend, chain); !r.ok()) {
    Log("refused to empty the " + name + " chain: " + r.message);
    return Send(code::kRefused);
  }
  Log("emptied the " + name + " chain");
  return Send(code::kDone);
}

bool Session::AddRule(const Incoming& req, ChainId chain) {
  if (req.payload.size() != RuleEntry::kWireSize) {
    Log("connection closed: rule of " + std::to_string(req.payload.size()) + " bytes");
    return false;
  }
  const std::string name = ChainName(ChainCode(chain));
  const RuleEntry rule = RuleEntry::FromWire(req.payload.data());
  size_t count = 0;
  const auto append = [&](FirewallTransaction& t) { return t.AppendRule(chain, rule, count); };
  const BackendResult r = m_staged.Active() ? append(m_staged.Transaction()) : CommitAlone(append);
  if (r.status == BackendStatus::kChainFull) {
    Log("refused to add a rule to the full " + name + " chain");
    return Send(code::kRefused);
  }
  if (!r.ok()) {
    Log("refused to add a rule to the " + name + " chain: " + Describe(r.status) +
        (r.message.empty() ? "" : ", " + r.message));
    return Send(code::kRefused);
  }
  Log("added a rule to the " + name + " chain, now " + std::to_string(count) + " rules");
  return Send(code::kChanged) && ExpectAck(kind::kAck) && Send(code::kDone);
}

bool Session::DeleteRule(const Incoming& req, ChainId chain) {
  const std::string name = ChainName(ChainCode(chain));
  size_t count = 0;
  const BackendResult r =
      CommitAlone([&](FirewallTransaction& t) { return t.DeleteRule(chain, req.flag, count); });
  if (!r.ok()) {
    Log("refused to delete rule " + std::to_string(req.flag) + " of the " + name + " chain: " +
        (r.status == BackendStatus::kNoSuchRule ? std::string("no such rule")
                                                 : Describe(r.status) + (", " + r.message)));
    return Send(code::kRefused);
  }
  Log("deleted rule " + std::to_string(req.flag) + " of the " + name + " chain, now " +
      std::to_string(count) + " rules");
  return Send(code::kChanged) && ExpectAck(kind::kAck) && Send(code::kDone);
}

bool Session::SetPolicy(const Incoming& req, ChainId chain) {
  if (!IsPolicy(req.value)) {
    Log("connection closed: unknown policy " + std::to_string(req.value));
    return false;
  }
  const std::string name = ChainName(ChainCode(chain));
  const auto set = [&](FirewallTransaction& t) { return t.SetPolicy(chain, req.value); };
  const BackendResult r = m_staged.Active() ? set(m_staged.Transaction()) : CommitAlone(set);
  if (!r.ok()) {
    Log("refused to set the " + name + " policy: " + Describe(r.status) +
        (r.message.empty() ? "" : ", " + r.message));
    return Send(code::kRefused);
  }
  Log("set the " + name + " policy to " + ActionName(req.value));
  if (m_staged.Active() && m_staged.PolicySet(chain) && !CommitStaged())
    return Send(code::kRefused);
  return Send(code::kDone);
}

bool Session::ListMasquerading() {
  uint8_t wire[MasqEntry::kWireSize];
  std::vector<MasqEntry> entries;
  if (const BackendResult r = m_ctx.backend.Masquerading(entries); !r.ok()) {
    Log("could not read the masquerading table: " + r.message);
    return Send(code::kRefused);
  }
  for (const MasqEntry& e : entries) {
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
    FirewallState state;
    const BackendResult r = m_ctx.backend.Snapshot(state);
    if (r.ok()) saved = SaveStateFile(m_ctx.options.statePath, m_ctx.hostName, state, error);
    else error = r.message;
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
