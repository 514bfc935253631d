#include "link/CFirewallLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Messages.h"
#include "link/ConnectFailure.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "link/StartTls.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "proto/TlsTransport.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "model/HostDocument.h"
#include "proto/MasqLine.h"

CFirewallLink::~CFirewallLink() { CloseSocket(); }

void CFirewallLink::CloseSocket() {
  m_transport.reset();
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
  m_ahead.Clear();
  m_extension = Extension::kNone;
  m_marks = Marks::kNone;
  m_peerFeatures = 0;
  m_tokens = false;
  m_secure = false;
  m_listedAhead.clear();
}

std::string CFirewallLink::HostName() const {
  const std::string name = m_pDoc ? m_pDoc->HostOfficialName() : "";
  return name.empty() ? m_peerName : name;
}

void CFirewallLink::Report(unsigned id, const std::string& text, MsgStyle style) const {
  if (!m_cancelled) ReportError(id, text, style);
}

void CFirewallLink::ReportUnableToConnect() {
  if (m_cancelled) return;
  CurrentToolkit().messages->Show(UnableToConnectText(m_typedHost, m_failure), MsgStyle::Ok);
  m_failureTold = !m_failure.empty();
}

void CFirewallLink::Cancelled() {
  // The user gave up on this server: what it sends later must not be taken
  // for the answer to a later request.
  CloseSocket();
  if (m_cancelled) return;
  ReportError(msg::kStoppedWaiting, HostName());
  m_cancelled = true;
}

void CFirewallLink::SendRequest(const Request& req) {
  if (m_pending) return;  // written ahead by TransactAll
  SendNow(req);
}

void CFirewallLink::SendNow(const Request& req) {
  // A run's first request, sent alone, asks for its answers to be marked.
  const size_t n = EncodeRequest(req, m_sendBuf.data(),
                                 m_marks != Marks::kNone ? capability::kWrittenAhead : 0);
  if (m_transport) SendAll(*m_transport, m_sendBuf.data(), n);
}

void CFirewallLink::SendAck(uint8_t k) {
  if (!m_pending) SendNow(*MakeRequest(k, 0, 0));
}

namespace {
std::string WaitFailureText(ReadStatus s, const LinkWaits& waits, int error) {
  switch (s) {
    case ReadStatus::kPacket: return {};
    case ReadStatus::kTimedOut: return "no answer within " + LimitText(waits.limit);
    case ReadStatus::kCancelled: return "the wait was cancelled";
    case ReadStatus::kClosed: return "the server closed the connection";
    case ReadStatus::kShort:
    case ReadStatus::kCutShort: return "the server closed the connection within a packet";
    case ReadStatus::kBadLength: return "the server sent a packet with a length below 11";
    case ReadStatus::kError: break;
  }
  return std::strerror(error);
}

// Bytes that arrived but make no packet: a protocol fault.
bool Malformed(ReadStatus s) {
  return s == ReadStatus::kShort || s == ReadStatus::kCutShort || s == ReadStatus::kBadLength;
}
}  // namespace

LinkWaits CFirewallLink::Waiting() const {
  LinkWaits w = m_waits;
  if (!w.observer) w.observer = CurrentToolkit().wait;
  if (w.host.empty()) w.host = HostName();
  if (!w.owner) w.owner = m_pDoc;
  return w;
}

ReadOutcome CFirewallLink::ReadWithin(const ListingLimit* listing) {
  if (!m_transport) return {};
  const auto marked = [this](const ReadOutcome& r) -> ReadOutcome {
    if (!r.Ok() || CheckAnswerMark()) return r;
    // As good as a broken packet: nothing tells what the peer makes of the
    // requests written ahead.
    m_failure = "the server stopped marking its answers";
    return {ReadStatus::kError, r.bytes};
  };
  // A packet the last read brought along whole needs no wait (nor its limits).
  if (const size_t n = m_ahead.TakePacket(m_recvBuf.data(), m_recvBuf.size()))
    return marked({ReadStatus::kPacket, n});
  std::optional<LinkWaits::Clock::time_point> end;
  if (listing) end = listing->start + listing->limit;
  // Which limit ends this read, should it end in time (for the first reply
  // of a listing both are the same).
  const bool listingFirst = end && listing->limit > m_waits.limit &&
                            *end < LinkWaits::Clock::now() + m_waits.limit;
  ++m_waiting;
  const ReadOutcome r =
      ReadPacketWithin(*m_transport, m_recvBuf.data(), m_recvBuf.size(), Waiting(), m_pending, end,
                       &m_ahead);
  --m_waiting;
  if (!r.Ok()) m_failure = WaitFailureText(r.status, m_waits, errno);
  if (r.status == ReadStatus::kCancelled) Cancelled();
  if (r.status == ReadStatus::kTimedOut && listingFirst)
    m_failure = "the listing did not end within " + LimitText(listing->limit);
  return marked(r);
}

bool CFirewallLink::CheckAnswerMark() {
  if (m_marks == Marks::kNone) return true;
  if (capability::IsMarkedAnswer(m_recvBuf.data(), m_recvBuf.size())) {
    m_extension = Extension::kProven;
    m_marks = Marks::kRequired;
    return true;
  }
  // Lock-step from here on, on this connection.
  m_extension = Extension::kNone;
  const bool probing = m_marks == Marks::kProbe;
  m_marks = Marks::kNone;
  return probing;
}

CFirewallLink::ListingLimit CFirewallLink::StartListing() const {
  return {LinkWaits::Clock::now(), m_waits.ListingLimit(0)};
}

void CFirewallLink::CountEntry(ListingLimit& listing, size_t entries) const {
  listing.limit = m_waits.ListingLimit(entries);
}

bool CFirewallLink::ReceiveReply(Reply& reply) { return ReceiveReplyWithin(reply, nullptr); }

bool CFirewallLink::ReceiveReplyWithin(Reply& reply, const ListingLimit* listing) {
  const ReadOutcome r = ReadWithin(listing);
  if (Malformed(r.status)) {
    Report(msg::kProtocolNotFollowed);
    return false;
  }
  return r.Ok() && DecodeReply(m_recvBuf.data(), r.bytes, reply);
}

bool CFirewallLink::ExpectCode(uint8_t awaited) {
  return ReadWithin().Ok() && m_recvBuf[0] == awaited;
}

bool CFirewallLink::SecureAsTrusted(const HostRecord& host, uint16_t port, uint8_t features) {
  IGatewayTrust* trust = CurrentLinkPrompts().trust;
  if (!trust) return true;
  const IPv4& a = host.addresses.front();
  const GatewayId id{DottedText(static_cast<uint32_t>(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3]),
                     port, host.officialName};
  if (!(features & capability::kFeatureTls) || !trust->WantTls(id))
    return trust->AllowClear(id, m_failure);
  if (!m_ahead.Empty()) {
    // The daemon says nothing after its greeting until TLS has started.
    m_failure = "the server sent more than its greeting";
    return false;
  }
  const LinkWaits waits = Waiting();
  const auto wait = [&](bool forWriting, std::string& why) {
    ++m_waiting;
    const ReadStatus s = AwaitSocket(m_socket, forWriting, waits);
    --m_waiting;
    if (s != ReadStatus::kPacket) why = "TLS: " + WaitFailureText(s, m_waits, errno);
    if (s == ReadStatus::kCancelled) Cancelled();
    return s == ReadStatus::kPacket;
  };
  std::unique_ptr<TlsTransport> tls =
      StartTls(m_socket, *m_transport, wait, m_failure);
  const std::string key = tls ? tls->PeerFingerprint() : std::string();
  if (!tls || !trust->TrustKey(id, key, m_failure)) return false;
  m_transport = std::move(tls);
  m_secure = true;
  m_keyFingerprint = key;
  return true;
}

bool CFirewallLink::Open(const HostRecord& host, uint16_t port, const std::string& typed) {
  CloseSocket();
  m_failure.clear();
  m_keyFingerprint.clear();
  m_cancelled = false;
  m_failureTold = false;
  m_peerName = host.officialName;
  m_typedHost = typed.empty() ? host.officialName : typed;
  if (!host.addresses.empty()) {
    m_address = host.addresses.front();
    m_port = port;
    ++m_waiting;
    m_socket = ConnectWithin(m_address, m_port, Waiting(), m_failure);
    --m_waiting;
    if (m_socket >= 0) m_transport = std::make_unique<PlainTransport>(m_socket);
    if (m_socket < 0 && m_failure == WaitFailureText(ReadStatus::kCancelled, m_waits, 0))
      Cancelled();
  }
  if (m_socket < 0) {
    CloseSocket();
    ReportUnableToConnect();
    return false;
  }
  const ReadOutcome greeting = ReadWithin();
  if (greeting.Ok()) {
    if (m_recvBuf[0] == code::kWelcome) {
      m_peerFeatures = capability::GreetingFeatures(m_recvBuf.data(), greeting.bytes);
      m_extension = m_peerFeatures & capability::kFeatureAnswerMarker ? Extension::kOffered
                                                                : Extension::kNone;
      if (SecureAsTrusted(host, port, m_peerFeatures)) return true;
      CloseSocket();
      ReportUnableToConnect();
      return false;
    }
    if (m_recvBuf[0] == code::kNotAllowed) {
      CloseSocket();
      Report(msg::kNotAllowed);
      return false;
    }
  }
  CloseSocket();
  // A host that never greets is as unreachable as one that refuses.
  if (greeting.status == ReadStatus::kTimedOut || greeting.status == ReadStatus::kCancelled)
    ReportUnableToConnect();
  return false;
}

// The password comes by value so that its copy can be wiped.
bool CFirewallLink::Login(std::string user, std::string password) {  // NOLINT(performance-unnecessary-value-param)
  std::string text = m_secure ? user + '\n' + password : LoginText(user, password);
  password.assign(password.size(), '\0');
  // A text that does not fit one packet would go out cut short.
  if (text.empty() || text.size() > packet::kMaxPayload) {
    text.assign(text.size(), '\0');
    Report(msg::kUnknownError);
    return false;
  }
  // Towards our daemon the login asks for a marked answer (and for tokens),
  // which spares the exchanges that would ask for them after it.
  const bool byToken = m_wantTokens && (m_peerFeatures & capability::kFeatureConfirmToken);
  const uint8_t asks = !Extended() ? 0
                       : capability::kLoginMarked | (byToken ? capability::kLoginByToken : 0);
  if (m_secure) {
    const size_t n = EncodePacket(capability::kPasswordLogin, 0, 0, 1,
                                  reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                  m_sendBuf.data(), asks);
    SendAll(*m_transport, m_sendBuf.data(), n);
    m_sendBuf.fill(0);
  } else {
    auto req = MakeRequest(kind::kLogin, 0, 0, text.data(), text.size());
    req->reserved = asks;
    SendRequest(*req);
  }
  text.assign(text.size(), '\0');
  if (m_socket < 0) {
    Report(msg::kProtocolNotFollowed);
    return false;
  }
  const ReadOutcome answer = ReadWithin();
  if (!answer.Ok()) {
    Report(msg::kProtocolNotFollowed);
    return false;
  }
  if (m_recvBuf[0] != code::kLoggedIn) {
    Report(msg::kNotIdentified);
    return false;
  }
  if (!asks || !capability::IsMarkedAnswer(m_recvBuf.data(), answer.bytes))
    return AskForTokens();  // a daemon that knows no such login asks
  m_extension = Extension::kProven;
  Reply reply;
  if ((asks & capability::kLoginByToken) && DecodeReply(m_recvBuf.data(), answer.bytes, reply) &&
      (reply.arg & capability::kLoginByToken)) {
    m_tokens = true;
    m_probationTenths = reply.number;
  }
  return true;
}

bool CFirewallLink::AskForTokens() {
  if (!m_wantTokens || !Extended() || !(m_peerFeatures & capability::kFeatureConfirmToken))
    return true;
  SendRequest(*MakeRequest(capability::kConfirmByToken, 0, 0));
  Reply reply;
  if (!ReceiveReply(reply) || reply.code != code::kDone) {
    Report(msg::kProtocolNotFollowed);
    return false;
  }
  m_tokens = true;
  m_probationTenths = reply.number;
  return true;
}

bool CFirewallLink::Transact(std::unique_ptr<Request> req) {
  if (!req) return false;
  m_verdict = ChangeVerdict{};
  SendRequest(*req);
  std::optional<ChangeToken> token;
  TokenAnswer answer;
  if (req->kind == kind::kAddRule || req->kind == kind::kDeleteRule) {
    Reply reply;
    if (!ReceiveReply(reply)) return Failed();
    if (reply.code == code::kRefused) {
      if (RefusedBusy(reply)) return false;
      if (req->kind == kind::kAddRule)
        Report(msg::kUnableToAdd);
      else
        Report(msg::kUnableToDelete, std::to_string(req->flag));
      return Failed();
    }
    if (reply.code != code::kChanged) return Failed();
    if (m_tokens) token = TokenOf(reply);
    SendAck(kind::kAck);
    // Proven at once where the change leaves a way in; the acknowledgement
    // may get through only once it is undone.
    if (token) answer = PresentToken(*token);
  }
  const uint8_t k = req->kind;
  req.reset();
  // Read as the code alone, as ever; decoded for what the extension adds.
  const ReadOutcome r = ReadWithin();
  Reply done;
  if (r.Ok() && m_tokens) DecodeReply(m_recvBuf.data(), r.bytes, done);
  if (!r.Ok() || m_recvBuf[0] != code::kDone) {
    if (r.Ok() && m_recvBuf[0] == code::kRefused && RefusedBusy(done)) return false;
    Report(msg::kProtocolNotFollowed);
    return Failed();
  }
  if (m_tokens && (k == kind::kSetPolicy || k == capability::kEndChange ||
                   k == capability::kRevertToRevision)) {
    token = TokenOf(done);
    if (token) answer = PresentToken(*token);
  }
  return token ? Settle(*token, answer) : true;
}

bool CFirewallLink::Failed() {
  m_verdict.outcome = ChangeVerdict::Outcome::kFailed;
  return false;
}

bool CFirewallLink::RefusedBusy(const Reply& reply) {
  if (!m_tokens || reply.number != capability::kRefusedBusy) return false;
  m_verdict.outcome = ChangeVerdict::Outcome::kRefused;
  Report(msg::kAnotherChangeConfirming, HostName());
  return true;
}

TokenAnswer CFirewallLink::PresentToken(const ChangeToken& token) {
  // Within the time the daemon waits for it; a connection that cannot be
  // made by then is itself the sign of a lock-out.
  LinkWaits waits = Waiting();
  waits.limit = std::chrono::milliseconds(100 * m_probationTenths);
  return PresentOverNewConnection(m_address, m_port, token, waits, m_keyFingerprint);
}

bool CFirewallLink::Settle(const ChangeToken& token, TokenAnswer answer) {
  using Kind = TokenAnswer::Kind;
  if (answer.kind != Kind::kKept && answer.kind != Kind::kReverted &&
      answer.kind != Kind::kRevertFailed) {
    // Not settled over the new connection: the session that made the change
    // learns the verdict, once its packets get through again.
    // Never among what TransactAll wrote ahead: its whole run was answered.
    SendNow(*TokenRequest(token));
    LinkWaits waits = Waiting();
    waits.limit = std::max(waits.limit, std::chrono::milliseconds(100 * m_probationTenths) +
                                            std::chrono::seconds(30));
    const ReadOutcome r =
        m_transport ? ReadPacketWithin(*m_transport, m_recvBuf.data(), m_recvBuf.size(), waits, m_pending)
                    : ReadOutcome{};
    Reply reply;
    answer = r.Ok() && DecodeReply(m_recvBuf.data(), r.bytes, reply) ? DecodeTokenAnswer(reply)
                                                                     : TokenAnswer{};
    // The session broke: the daemon remembers its last verdicts for a
    // connection of any kind.
    if (answer.kind == TokenAnswer::Kind::kNone) answer = PresentToken(token);
  }
  switch (answer.kind) {
    case Kind::kKept: return true;
    case Kind::kReverted:
      m_verdict.outcome = ChangeVerdict::Outcome::kReverted;
      m_verdict.seconds = SecondsText(answer.tenths);
      CurrentToolkit().messages->Show(
          FormatMessage(msg::kChangeUndone, HostName(), m_verdict.seconds), MsgStyle::Ok);
      return false;
    case Kind::kRevertFailed: Report(msg::kChangeNotUndone, HostName()); break;
    case Kind::kNone:
    case Kind::kUnknown: Report(msg::kProtocolNotFollowed); break;
  }
  return Failed();
}

DeleteOutcome CFirewallLink::DeleteRule(uint8_t chain, unsigned number) {
  if (number < 1 || number > kMaxRuleNumber) {
    Report(msg::kUnableToDelete, std::to_string(number));
    return DeleteOutcome::kNotSent;
  }
  return Transact(MakeRequest(kind::kDeleteRule, chain, static_cast<uint16_t>(number)))
             ? DeleteOutcome::kDeleted
             : DeleteOutcome::kFailed;
}

bool CFirewallLink::ListChain(uint16_t chain, CRuleList& list) {
  const MarksProbe probe(*this, kind::kListChain, static_cast<uint8_t>(chain));
  ListingLimit limit = StartListing();
  Reply reply;
  if (!ReceiveReplyWithin(reply, &limit)) return false;
  // The first answer tells whether the rest streams.
  const bool streaming = m_marks == Marks::kRequired;
  for (size_t entries = 0;; ) {
    if (reply.code == code::kDone) return true;
    if (reply.code != code::kEntry || entries == kMaxListEntries) {
      Report(msg::kProtocolNotFollowed);
      return false;
    }
    CountEntry(limit, ++entries);
    if (entries == 1 && m_pDoc && m_pDoc->GetMasqData())
      m_pDoc->GetMasqData()->SetPolicy(chain, reply.number);
    if (!reply.flag) {
      SendListAck(kind::kAckEmpty, streaming);
      if (ExpectCode(code::kDone)) return true;
      Report(msg::kProtocolNotFollowed);
      return false;
    }
    SendListAck(kind::kAck, streaming);
    // The block is zero beyond what arrived, so a short payload reads as
    // zeros rather than as stale bytes.
    list.AddEntry(std::make_unique<RuleEntry>(RuleEntry::FromWire(reply.payload->data())));
    if (!ReceiveReplyWithin(reply, &limit)) {
      Report(msg::kProtocolNotFollowed);
      return false;
    }
  }
}

bool CFirewallLink::ListMasquerading(IListBox& box, std::vector<MasqEntry>* entries) {
  const MarksProbe probe(*this, kind::kListMasq, 10);
  ListingLimit limit = StartListing();
  Reply reply;
  if (!ReceiveReplyWithin(reply, &limit)) {
    Report(msg::kLostConnection, HostName());
    return false;
  }
  const bool streaming = m_marks == Marks::kRequired;
  m_masqCut = false;
  for (size_t count = 0; reply.code == code::kMasqEntry; ++count) {
    if (count == kMaxListEntries) {
      Report(msg::kProtocolNotFollowed);
      return false;
    }
    MasqEntry entry;
    if (reply.payload) entry = MasqEntry::FromWire(reply.payload->data());
    box.AddString(FormatMasqLine(entry));
    if (entries) entries->push_back(entry);
    SendListAck(kind::kAck, streaming);
    CountEntry(limit, count + 1);
    if (!ReceiveReplyWithin(reply, &limit)) {
      Report(msg::kProtocolNotFollowed);
      return false;
    }
  }
  if (reply.code == code::kDone) {
    m_masqCut = streaming && (reply.arg & capability::kListingCut);
    return true;
  }
  Report(msg::kProtocolNotFollowed);
  return false;
}

bool CFirewallLink::QueryStatus(GatewayStatus& out) {
  if (!OffersStatus()) return false;
  SendRequest(*MakeRequest(capability::kStatus, 0, 0));
  std::vector<std::string> lines;
  Reply reply;
  for (;;) {
    if (!ReceiveReply(reply)) {
      ReportError(msg::kLostConnection, HostName());
      return false;
    }
    // A status is a few lines: a daemon sending on and on is not following.
    if (reply.code != code::kEntry || lines.size() == 1024) break;
    if (reply.payload)
      lines.emplace_back(reinterpret_cast<const char*>(reply.payload->data()), reply.payloadSize);
    else
      lines.emplace_back();
  }
  auto status = ParseStatusLines(lines);
  if (reply.code != code::kDone || !status) {
    ReportError(msg::kProtocolNotFollowed);
    return false;
  }
  out = std::move(*status);
  return true;
}

bool CFirewallLink::Disconnect() {
  SendAck(kind::kEnd);
  if (Extended()) {
    // Our daemon answers kind 10 with 0x88 whatever came before: waiting
    // for it would cost a round trip and tell nothing.
    CloseSocket();
    return true;
  }
  const bool ok = ExpectCode(code::kDone);
  CloseSocket();
  if (!ok) Report(msg::kProtocolNotFollowed);
  return ok;
}

void CFirewallLink::Drop() {
  CloseSocket();
  // After a cancelled wait the user was told already.
  Report(msg::kServerClosed, HostName(), MsgStyle::OkStop);
}
