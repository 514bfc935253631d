/*
 * Runs one client's connection as a state machine: each decoded request enters through Receive,
 * and replies are appended to a SessionOutput whose flags ask the caller to close or to start TLS.
 * Start sends the greeting and moves the phase to login; from then on Serve picks the login,
 * request or acknowledgement handler by phase. A single change is committed at once, while an
 * upload gathers in m_staged and is committed as one transaction. Refusals come back as
 * BackendResult, and a system error from the firewall ends the session after its reply.
 */
#include "server/Session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/CountText.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "proto/RuleSummary.h"
#include "proto/GatewayStatus.h"
#include "server/Audit.h"
#include "server/BackendFactory.h"
#include "server/LocalPeer.h"
#include "server/ChangeRecorder.h"
#include "server/backend/Revision.h"
#include "server/backend/Log.h"
#include "server/Probation.h"

namespace corvaned {
namespace {
// The status alone when the backend gave no message, else both joined by a comma.
std::string Why(const BackendResult& r) {
  return std::string(Describe(r.status)) + (r.message.empty() ? "" : ", " + r.message);
}

// A time as the extension's replies carry it.
uint16_t Tenths(std::chrono::steady_clock::duration d) {
  // Cut, not rounded: 1,250 ms gives 12. The reply field has 16 bits, so anything above 6,553.5
  // seconds is held at 65535 and a negative time at 0.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 100;
  return static_cast<uint16_t>(std::clamp<long long>(tenths, 0, 0xFFFF));
}

uint8_t VerdictCode(Probation::Outcome outcome) {
  switch (outcome) {
    case Probation::Outcome::kKept: return capability::kVerdictKept;
    case Probation::Outcome::kReverted: return capability::kVerdictReverted;
    case Probation::Outcome::kRevertFailed: return capability::kVerdictRevertFailed;
    // Pending has no code of its own. PresentToken answers it with a refusal before it would ask
    // for one.
    case Probation::Outcome::kPending: break;
  }
  return 0;
}

SessionId NextSessionId() {
  // Atomic, so sessions created at the same time on different threads still get different ids.
  static std::atomic<SessionId> next{1};
  SessionId id = next++;
  while (id == 0) id = next++;  // 0 is the daemon's own
  return id;
}
}  // namespace

// What peer means depends on local, which also decides how it is turned into text. A local peer is
// counted against the local login budget when the context has one, otherwise against the shared
// one.
Session::Session(DaemonContext& context, uint32_t peer, bool local)
    : m_ctx(context),
      m_id(NextSessionId()),
      m_peer(peer),
      m_local(local),
      m_peerText(local ? LocalUserText(peer) : DottedText(peer)),
      m_budget(local && context.localBudget ? *context.localBudget : context.budget) {}

Session::~Session() {
  // Probation knows sessions by their pointer, so this one must be taken out before the object is
  // gone.
  if (m_ctx.probation) m_ctx.probation->Detach(this);
  if (const size_t dropped = m_staged.Discard())
    Log("dropped " + std::to_string(dropped) + " staged changes that were never completed");
  if (LoggedIn()) m_ctx.part.EndSession(m_id);
}

Session::Wait Session::Waiting() const {
  switch (m_phase) {
    case Phase::kGreeting:
    case Phase::kLogin: return Wait::kLogin;
    case Phase::kListing:
    case Phase::kMasqListing: return Wait::kAck;
    // A change's acknowledgement; an empty listing's waits here too.
    case Phase::kChangeAck: return m_ackKind == kind::kAck ? Wait::kChangeAck : Wait::kAck;
    case Phase::kIdle:
    case Phase::kClosed: break;
  }
  return Wait::kRequest;
}

// Before a login only the peer is known, so log lines start with it alone; afterwards they start
// with user@peer.
std::string Session::Who() const { return m_user.empty() ? m_peerText : m_user + "@" + m_peerText; }

void Session::Log(const std::string& what) const { LogLine(Who() + ": " + what); }

void Session::AuditRefusal(ChainId chain, const std::string& what,
                           const std::string& reason) const {
  Audit(Author(), {ChainName(ChainCode(chain)), what, AuditResult::kRefused, 0, reason});
}

// A null payload clears the packet's flag, which lets a client tell an entry without data from one
// that has some. Replies after the greeting all pass through here, so this is the one place that
// marks answers and notices refusals.
void Session::Send(SessionOutput& out, uint8_t replyCode, uint16_t value, const uint8_t* payload,
                   size_t size, uint8_t arg) {
  uint8_t buf[packet::kSendBuffer];
  const uint8_t flag = payload ? 1 : 0;
  const size_t n = EncodePacket(replyCode, arg, value, flag, payload, size, buf,
                                m_markAnswers ? capability::kMarkReserved : 0);
  out.bytes.append(reinterpret_cast<const char*>(buf), n);
  // Receive clears this before it serves a request and reads it afterwards to decide whether a
  // written-ahead run ends here.
  if (replyCode == code::kRefused) m_refusedOne = true;
}

// Lines of a logged-in session are written as they come; those of strangers go through a limiter,
// so repeated connections do not flood the log. Its key holds the peer in bits 0 to 31, the kind
// from bit 32 and the local flag at bit 40: kind 1 from a local peer gives 0x101 in the upper
// half. The flag keeps a local peer apart from an address with the same number.
void Session::LogComing(LineKind kind, const std::string& what) const {
  if (LoggedIn()) return Log(what);
  // Keyed by the kind of line and the address.
  const auto report = m_ctx.strangerLines.ShouldReport(
      (uint64_t{static_cast<uint8_t>(kind)} << 32) | (uint64_t{m_local} << 40) | m_peer,
      LoginBudget::Clock::now());
  if (report)
    Log(what + (report.passedOver ? " (" + std::to_string(report.passedOver) +
                                        " more like it from this address since the last)"
                                  : std::string()));
}

// Replies already in out stay there, so a handler can send a refusal first and then close.
void Session::Close(SessionOutput& out, const std::string& why) {
  LogComing(LineKind::kClosed, "connection closed: " + why);
  m_phase = Phase::kClosed;
  out.close = true;
}

void Session::Ended(const std::string& why) {
  // A session closed by its own handlers has logged its reason already, so the end of the
  // connection adds no second line.
  if (m_phase == Phase::kClosed) return;
  m_phase = Phase::kClosed;
  LogComing(LineKind::kClosed, "connection closed: " + why);
}

// Needs both a context and a mode other than kOff. HandleLogin tests the same condition before it
// accepts kStartTls.
bool Session::TlsOffered() const { return m_ctx.tls && m_ctx.options.tls != TlsMode::kOff; }

void Session::Start(SessionOutput& out) {
  LogComing(LineKind::kAccepted, "connection accepted");
  uint8_t greeting[packet::kMinimum];
  // Each optional bit follows the condition that its request handler checks, so the greeting does
  // not offer what would later close the connection. A new feature needs both places changed
  // together.
  const uint8_t features = capability::kFeatureAnswerMarker | capability::kFeatureStatus |
                           (m_ctx.probation ? capability::kFeatureConfirmToken : 0) |
                           (KeepsHistory() ? capability::kFeatureHistory : 0) |
                           (TlsOffered() ? capability::kFeatureTls : 0);
  out.bytes.append(reinterpret_cast<const char*>(greeting),
                   capability::EncodeMarkedGreeting(greeting, features));
  m_phase = Phase::kLogin;
}

void Session::Secured() {
  // Lifts the TLS checks in HandleLogin. A second kStartTls is from now on an unexpected kind and
  // closes the connection.
  m_secure = true;
  Log("TLS started");
}

// Unlike Close, this answers the client before ending. The code lets it tell a login that needs
// TLS (kNotAllowed) from one that is simply refused.
void Session::RefuseLogin(SessionOutput& out, const std::string& why, uint8_t refusal) {
  Log(why);
  Send(out, refusal);
  m_phase = Phase::kClosed;
  out.close = true;
}

void Session::Receive(const Incoming& req, SessionOutput& out) {
  // The client ends a written-ahead run at its first refusal: what it had
  // written behind that request must change nothing, and the upload it
  // belonged to is dropped.
  const bool ahead = req.reserved & capability::kWrittenAhead;
  // A packet after a change proves the connection still works, unless it was
  // written ahead and may have been waiting here since before the change.
  if (m_ctx.probation && !ahead) m_ctx.probation->Confirm(this);
  // Dropped without a reply. If A, B and C are written ahead and B is refused, A and B are
  // answered and C is passed over; a following D without the flag ends the run and is served.
  if (m_passingOver && ahead) return;
  m_passingOver = false;
  m_refusedOne = false;
  // What answers a request that uses the extension says so.
  const bool listing = req.kind == kind::kListChain || req.kind == kind::kListMasq;
  // Set before Serve, because Send reads it for each reply, and cleared afterwards so it does not
  // reach the next request. HandleLogin may also turn it on while Serve runs.
  m_markAnswers = ahead || (listing && (req.reserved & capability::kStreamListing) &&
                            m_phase == Phase::kIdle);
  Serve(req, out);
  m_markAnswers = false;
  // Set by NoteSystemError somewhere below Serve. It is looked at only now, when the refusal is
  // already in out.
  if (m_commitRefused && m_phase != Phase::kClosed) {
    // The client sees the refusal; a connection that carried on would not
    // know what the firewall now holds.
    return Close(out, "the firewall refused the change, nothing of it was applied");
  }
  if (ahead && m_refusedOne && m_phase != Phase::kClosed) {
    m_passingOver = true;
    // Without this, the next request that is not part of the upload would make HandleRequest
    // commit the part staged before the refusal.
    const size_t dropped = m_staged.Discard();
    Log("refused a request written ahead: passing over the rest" +
        (dropped ? ", dropped " + std::to_string(dropped) + " staged changes" : std::string()));
  }
}

void Session::Serve(const Incoming& req, SessionOutput& out) {
  switch (m_phase) {
    case Phase::kLogin: return HandleLogin(req, out);
    case Phase::kIdle: return HandleRequest(req, out);
    case Phase::kListing:
    case Phase::kMasqListing:
    case Phase::kChangeAck: return HandleAck(req, out);
    case Phase::kGreeting:
    case Phase::kClosed: break;
  }
  // No request belongs to these phases, so the caller is asked to close and nothing is sent.
  out.close = true;
}

// The order of the checks matters. Requests that the configuration or their form rules out return
// before the login budget is asked, and the backend sees a secret only after the budget has
// allowed the attempt.
void Session::HandleLogin(const Incoming& req, SessionOutput& out) {
  if (req.kind == capability::kPresentToken && m_ctx.probation) {
    // The token stands for a login: under tls = required it too is taken inside TLS only.
    if (!m_secure && m_ctx.options.tls == TlsMode::kRequired)
      return RefuseLogin(out, "a change's token outside TLS refused (tls = required)",
                         code::kNotAllowed);
    return PresentToken(req, out);
  }
  if (req.kind == capability::kStartTls && TlsOffered() && !m_secure && req.payload.empty()) {
    // No packet answers this, and the phase stays kLogin: the login itself is still to come,
    // inside TLS.
    out.startTls = true;
    return;
  }
  const bool withPassword = req.kind == capability::kPasswordLogin;
  if (req.kind != kind::kLogin && !withPassword)
    return Close(out, "request kind " + std::to_string(req.kind) + " before login");
  // A password in the clear is not even looked at.
  if (withPassword && !m_secure) return Close(out, "a password sent outside TLS");
  if (!m_secure && m_ctx.options.tls == TlsMode::kRequired)
    return RefuseLogin(out, "login outside TLS refused (tls = required)", code::kNotAllowed);
  if (!withPassword && !m_ctx.options.legacyLogin)
    return RefuseLogin(out, "login with the DES-based hash refused (legacy-login = no)",
                       code::kRefused);
  LoginRequest login;
  if (!(withPassword ? ParsePasswordLogin(req.payload, login) : ParseLoginText(req.payload, login)))
    return Close(out, "malformed login text");
  // One instant serves as the time of the attempt and as the start for both the pacing and the
  // measured check, so refusals with and without a check are timed from the same point.
  const auto now = LoginBudget::Clock::now();
  const LoginBudget::Verdict verdict = m_budget.Attempt(m_peer, now);
  if (!verdict.check) {
    // Only the log line is rationed. The refusal goes out whether or not a line is due.
    if (verdict.report)
      Log(std::string(verdict.overall
                          ? "too many logins from addresses that never logged in: refusing "
                            "theirs unchecked for now"
                          : "too many failed logins from this address: refusing further logins "
                            "unchecked") +
          " (reported once a minute" + verdict.report.Repeats() + ")");
    // Answered after as long as a checked refusal: a throttled address learns nothing.
    m_budget.Pacing().WaitFrom(now);
    Send(out, code::kRefused);
    m_phase = Phase::kClosed;
    out.close = true;
    return;
  }
  LoginCheck check;
  check.method = withPassword ? LoginCheck::Method::kPassword : LoginCheck::Method::kLoginHash;
  check.peer = m_peer;
  check.user = login.user;
  // The field carries the secret of either method, a password as well as a hash, whatever its name
  // says.
  check.secret = login.hash;
  check.legacyAllowed = m_ctx.options.legacyLogin;
  std::fill(login.hash.begin(), login.hash.end(), '\0');
  const BackendResult checked = m_ctx.part.CheckLogin(m_id, check);
  std::fill(check.secret.begin(), check.secret.end(), '\0');
  const auto took = LoginBudget::Clock::now() - now;
  m_budget.Took(m_peer, took);
  if (checked.ok()) {
    m_budget.Succeeded(m_peer, now);
    // The name was chosen by the client and stands at the head of each later log line, so it is
    // kept in printable form.
    m_user = Printable(login.user);
    Log("login accepted");
    m_markAnswers = req.reserved & capability::kLoginMarked;
    // Token mode needs a marked login, the client's wish for it and a configured probation. The
    // reply then carries the period in tenths, 60 seconds as 600; if one of the three is missing,
    // the plain reply shows that tokens are not in use.
    if (m_markAnswers && (req.reserved & capability::kLoginByToken) && m_ctx.probation) {
      m_byToken = true;
      Send(out, code::kLoggedIn, Tenths(m_ctx.probation->Period()), nullptr, 0,
           capability::kLoginByToken);
    } else {
      Send(out, code::kLoggedIn);
    }
    m_phase = Phase::kIdle;
    out.loggedIn = true;
    return;
  }
  if (!checked.message.empty()) LogLine(checked.message);
  Log("login refused for user \"" + Printable(login.user) + "\"");
  // Only refused checks are reported to the pacing that WaitFrom follows above. Reporting accepted
  // logins too would mix their duration into that of a refusal.
  m_budget.Pacing().Checked(took);
  Send(out, code::kRefused);
  m_phase = Phase::kClosed;
  out.close = true;
}

// m_ackKind was set by the method that sent the last entry or change reply, and any other kind
// closes the connection. In a listing the acknowledgement fetches the next entry; after a change
// or an empty chain it is answered with kDone.
void Session::HandleAck(const Incoming& req, SessionOutput& out) {
  if (req.kind != m_ackKind)
    return Close(out, "expected acknowledgement kind " + std::to_string(m_ackKind) + ", got " +
                          std::to_string(req.kind));
  switch (m_phase) {
    case Phase::kListing: return SendNextEntry(out);
    case Phase::kMasqListing: return SendNextMasqEntry(out);
    default: break;
  }
  Send(out, code::kDone);
  m_phase = Phase::kIdle;
}

void Session::HandleRequest(const Incoming& req, SessionOutput& out) {
  // Relies on the chain requests being numbered in one run from kListChain to kBeginChain. The
  // cases below dereference chain without a test, so a chain request numbered outside this range
  // would read an empty optional.
  const bool chainArg = req.kind >= kind::kListChain && req.kind <= kind::kBeginChain;
  const std::optional<ChainId> chain = ChainFromCode(req.arg);
  if (chainArg && !chain) return Close(out, "unknown chain " + std::to_string(req.arg));
  // These kinds may carry data, and their handlers check its size. This test and the chain test
  // come before the commit below, so a packet that fails them closes the connection without
  // applying the upload.
  const bool mayCarry = req.kind == kind::kAddRule || req.kind == capability::kPresentToken ||
                        req.kind == capability::kFetchRevision ||
                        req.kind == capability::kRevertToRevision;
  if (!mayCarry && !req.payload.empty())
    return Close(out, "unexpected payload for request kind " + std::to_string(req.kind));
  // A request that does not continue the upload completes it. The commit comes first, so the
  // request then works on the new firewall. If the commit is refused, that refusal is the only
  // answer and the request itself is not served.
  if (m_staged.Active() && !(chainArg && m_staged.Continues(req.kind, *chain)))
    if (const BackendResult r = CommitStaged(); !r.ok()) return Refuse(out, r);
  switch (req.kind) {
    case kind::kListChain:
      return ListChain(*chain, req.reserved & capability::kStreamListing, out);
    case kind::kAddRule: return AddRule(req, *chain, out);
    case kind::kDeleteRule: return DeleteRule(req, *chain, out);
    case kind::kSetPolicy: return SetPolicy(req, *chain, out);
    case kind::kBeginChain: return BeginChain(*chain, out);
    case kind::kListMasq:
      return ListMasquerading(req.reserved & capability::kStreamListing, out);
    case kind::kEnd:
      Send(out, code::kDone);
      Log("connection ended by the client");
      m_phase = Phase::kClosed;
      out.close = true;
      return;
    case kind::kBeginAll:
      // Nothing changes until the whole upload is in.
      m_staged.BeginWhole(m_ctx.part.Begin(m_id));
      return Send(out, code::kDone);
    case kind::kWriteScript: return WriteState(out);
    case capability::kConfirmByToken: return ConfirmByToken(out);
    case capability::kStatus: return SendStatus(out);
    case capability::kEndChange:
      // What was staged is committed above.
      if (m_byToken) return SendChangeReply(out, code::kDone);
      break;
    case capability::kPresentToken:
      if (m_byToken) return PresentToken(req, out);
      break;
    case capability::kListRevisions:
      if (KeepsHistory()) return ListRevisions(out);
      break;
    case capability::kFetchRevision:
      if (KeepsHistory()) return FetchRevision(req, out);
      break;
    case capability::kRevertToRevision:
      if (KeepsHistory()) return RevertToRevision(req, out);
      break;
    default: break;
  }
  // Unknown kinds end here, and so do known ones whose feature or mode is off.
  Close(out, "unexpected request kind " + std::to_string(req.kind));
}

void Session::SendStatus(SessionOutput& out) {
  GatewayStatus s;
  s.backend = m_ctx.options.backend;
  s.filters = BackendFilters(s.backend);
  if (m_ctx.probation)
    s.probationSeconds = std::chrono::duration<double>(m_ctx.probation->Period()).count();
  // A backend that does not filter reports "none", whatever the option says.
  s.ipv6 = !s.filters ? "none" : m_ctx.options.ipv6Policies ? "policies" : "off";
  // Asked before the first entry is sent, so a failure is answered by a refusal alone and not by a
  // list broken off halfway.
  if (const BackendResult r = m_ctx.part.OtherFilters(m_id, s.otherFilters); !r.ok())
    return Refuse(out, r);
  for (const std::string& line : EncodeStatusLines(s))
    Send(out, code::kEntry, 0, reinterpret_cast<const uint8_t*>(line.data()), line.size());
  Send(out, code::kDone);
}

void Session::ConfirmByToken(SessionOutput& out) {
  if (!m_ctx.probation) return Close(out, "unexpected request kind " +
                                              std::to_string(capability::kConfirmByToken));
  // Puts the session in the same mode as a login with kLoginByToken: from now on Commit asks for a
  // token and Refuse tells a busy firewall apart.
  m_byToken = true;
  Send(out, code::kDone, Tenths(m_ctx.probation->Period()));
}

// A logged-in session asks about its own change and stays open. A new connection gets the verdict
// and is closed in either case, so a token does not open a session. Probation is used here without
// a test: HandleLogin checks it first, and m_byToken is set only where it exists.
void Session::PresentToken(const Incoming& req, SessionOutput& out) {
  if (req.payload.size() < capability::kTokenSize)
    return Close(out, "token of " + std::to_string(req.payload.size()) + " bytes");
  ConfirmToken token;
  // Only the token's own length is read; a longer payload is accepted and its rest ignored.
  std::copy_n(req.payload.begin(), token.size(), token.begin());
  if (LoggedIn()) {
    // The session that made the change: it learns what became of it.
    const Probation::Verdict v = m_ctx.probation->AwaitVerdict(token);
    if (v.outcome == Probation::Outcome::kPending) return Send(out, code::kRefused);
    return Send(out, code::kDone, Tenths(v.after), nullptr, 0, VerdictCode(v.outcome));
  }
  // A new connection: the token stands for the login, budgeted as one.
  const auto now = LoginBudget::Clock::now();
  const LoginBudget::Verdict budget = m_budget.Attempt(m_peer, now);
  const Probation::Verdict v = budget.check ? m_ctx.probation->PresentToken(token, m_peerText)
                                            : Probation::Verdict{};
  // This relies on a default Verdict being pending: an attempt over the budget is then refused
  // just like an unknown token, and only the log line tells the two apart.
  if (v.outcome == Probation::Outcome::kPending) {
    Send(out, code::kRefused);
    return Close(out, budget.check ? "a token that belongs to no recent change"
                                   : "too many failed logins from this address");
  }
  m_budget.Succeeded(m_peer, now);
  Send(out, code::kDone, Tenths(v.after), nullptr, 0, VerdictCode(v.outcome));
  Close(out, "a change's token was presented");
}

// With 0 the greeting's history bit is off and the three revision requests close the connection as
// unexpected.
bool Session::KeepsHistory() const { return m_ctx.options.history > 0; }

void Session::ListRevisions(SessionOutput& out) {
  std::vector<RevisionInfo> revisions;
  if (const BackendResult r = m_ctx.part.ListRevisions(m_id, revisions); !r.ok()) {
    Log("could not list the revisions: " + Why(r));
    return Send(out, code::kRefused);
  }
  // Sent in one go without acknowledgements, so the phase stays kIdle. An empty history gives just
  // the kDone.
  for (const RevisionInfo& info : revisions) {
    const std::string payload = EncodeRevisionPayload(info, packet::kMaxPayload);
    Send(out, code::kEntry, 0, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
         capability::kRevisionHeader);
  }
  Send(out, code::kDone);
}

std::optional<uint32_t> Session::RevisionNumber(const Incoming& req, SessionOutput& out) {
  // The connection is closed here, so on an empty result the callers only return and send nothing
  // more.
  if (req.payload.size() != 4) {
    Close(out, "revision number of " + std::to_string(req.payload.size()) + " bytes");
    return std::nullopt;
  }
  const auto* p = req.payload.data();
  // Lowest byte first: 2A 01 00 00 is 42 + 256 = 298.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Session::FetchRevision(const Incoming& req, SessionOutput& out) {
  const std::optional<uint32_t> number = RevisionNumber(req, out);
  if (!number) return;
  Revision fetched;
  const std::optional<Revision> r =
      m_ctx.part.FetchRevision(m_id, *number, fetched).ok() ? std::optional(std::move(fetched))
                                                            : std::nullopt;
  if (!r) return Send(out, code::kRefused);
  const std::string header = EncodeRevisionPayload(r->info, packet::kMaxPayload);
  Send(out, code::kEntry, 0, reinterpret_cast<const uint8_t*>(header.data()), header.size(),
       capability::kRevisionHeader);
  for (const uint16_t c : chain::kOrder) {
    const ChainState& chain = r->firewall[c];
    const auto arg = static_cast<uint8_t>(c);
    // A chain without rules still gets one entry, or the client would not learn its policy.
    // Otherwise the policy is repeated in the entry of each rule.
    if (chain.rules.empty()) Send(out, code::kEntry, chain.policy, nullptr, 0, arg);
    uint8_t wire[RuleEntry::kWireSize];
    for (const RuleEntry& e : chain.rules) {
      e.ToWire(wire);
      Send(out, code::kEntry, chain.policy, wire, sizeof wire, arg);
    }
  }
  Send(out, code::kDone);
}

void Session::RevertToRevision(const Incoming& req, SessionOutput& out) {
  const std::optional<uint32_t> number = RevisionNumber(req, out);
  if (!number) return;
  const std::string what = "revert to revision " + std::to_string(*number);
  Revision fetched;
  const std::optional<Revision> r =
      m_ctx.part.FetchRevision(m_id, *number, fetched).ok() ? std::optional(std::move(fetched))
                                                            : std::nullopt;
  if (!r) {
    Audit(Author(), {"-", what, AuditResult::kRefused, 0, "no such revision"});
    Log("refused to " + what + ": no such revision");
    return Send(out, code::kRefused);
  }
  // The whole firewall in one transaction, as a whole upload brings it.
  FirewallTransaction t = m_ctx.part.Begin(m_id);
  // staged keeps the first failure: the steps after it are skipped, and a transaction built only
  // in part does not reach Commit.
  BackendResult staged = t.Started();
  for (const uint16_t c : chain::kOrder) {
    const ChainId chain = *ChainFromCode(static_cast<uint8_t>(c));
    // Each chain is emptied before its rules are appended in their stored order, so none of the
    // present rules remain and the order is that of the revision.
    if (staged.ok()) staged = t.ClearChain(chain);
    size_t count = 0;
    for (const RuleEntry& e : r->firewall[c].rules)
      if (staged.ok()) staged = t.AppendRule(chain, e, count);
    if (staged.ok()) staged = t.SetPolicy(chain, r->firewall[c].policy);
  }
  const BackendResult done = staged.ok() ? Commit(t, what) : staged;
  NoteSystemError(done);
  if (!done.ok()) {
    Audit(Author(), {"-", what, AuditResult::kRefused, 0, Why(done)});
    Log("refused to " + what + ": " + Why(done));
    return Refuse(out, done);
  }
  Log(what);
  SendChangeReply(out, code::kDone);
}

void Session::SendChangeReply(SessionOutput& out, uint8_t replyCode) {
  // While an upload is staged the reply stays plain and a token waits in m_token for a later one.
  if (!m_token || m_staged.Active()) return Send(out, replyCode);
  // Copied because Send reads through a pointer and the reset ends the stored token. The reset
  // itself keeps the same token from going out with the next change.
  const ConfirmToken token = *m_token;
  m_token.reset();
  Send(out, replyCode, 0, token.data(), token.size());
}

void Session::Refuse(SessionOutput& out, const BackendResult& r) {
  // Only a client in token mode is told that the firewall was busy; others get the value 0 of a
  // plain refusal.
  const bool busy = m_byToken && r.status == BackendStatus::kBusy;
  Send(out, code::kRefused, busy ? capability::kRefusedBusy : 0);
}

BackendResult Session::Commit(const FirewallTransaction& t, const std::string& note) {
  std::optional<ConfirmToken> token;
  ChangeAuthor author = Author();
  author.note = note;
  BackendResult r = CommitChange(m_ctx, m_id, t, this, author, m_byToken ? &token : nullptr);
  // Assigned only when the commit produced a token, so one still waiting to be sent is not
  // overwritten with nothing.
  if (token) m_token = token;
  return r;
}

BackendResult Session::CommitStaged() {
  // Count and description are taken now, because Discard below empties what the log lines still
  // need.
  const size_t changes = m_staged.Transaction().Ops().size();
  const std::string staged = m_staged.Describe();
  const BackendResult r = Commit(m_staged.Transaction());
  // Must come before Discard, since the audit entry is described from the staged transaction.
  if (!r.ok() && changes > 0)
    Audit(Author(), DescribeChange(m_staged.Transaction(), AuditResult::kRefused, Why(r)));
  // The upload is over either way: a refused one is not kept for another try. With nothing staged
  // any more, SendChangeReply may hand out the token.
  m_staged.Discard();
  if (r.ok()) {
    // One line for the whole sequence: its requests log nothing themselves.
    if (changes > 0) Log("applied " + staged);
    return r;
  }
  NoteSystemError(r);
  Log("could not apply " + std::to_string(changes) + " staged changes, none applied: " + Why(r));
  return r;
}

// Runs one change as a transaction of its own. A refusal while the change is being added returns
// before anything is committed; otherwise the result is that of the commit.
template <class Change>
BackendResult Session::CommitAlone(Change change) {
  FirewallTransaction t = m_ctx.part.Begin(m_id);
  BackendResult r = change(t);
  if (!r.ok()) return r;
  return Commit(t);
}

// A change the firewall itself refused ends the session once its refusal is
// sent. A rule it cannot express, a missing position or a wait for another
// client's change on probation that ran out do not.
void Session::NoteSystemError(const BackendResult& r) {
  if (r.status == BackendStatus::kSystemError) m_commitRefused = true;
}

// A listing that streams goes out whole at once, without acknowledgements.
void Session::ListChain(ChainId chain, bool streaming, SessionOutput& out) {
  m_listing = ChainState{};
  // The chain is read once into m_listing and the entries come from that copy, so changes made
  // between two acknowledgements do not shift the positions.
  if (const BackendResult r = m_ctx.part.ReadChain(m_id, chain, m_listing); !r.ok()) {
    Log("could not read the " + ChainName(ChainCode(chain)) + " chain: " + Why(r));
    return Send(out, code::kRefused);
  }
  m_listingChain = ChainCode(chain);
  m_next = 0;
  m_phase = Phase::kListing;
  if (m_listing.rules.empty()) {
    // One entry without payload, acknowledged with kind 9.
    Send(out, code::kEntry, m_listing.policy, nullptr, 0, m_listingChain);
    // An empty chain borrows the phase of a change, because HandleAck then finishes it with kDone.
    // When streaming, kDone follows at once and the phase returns to idle, so no acknowledgement
    // is awaited.
    m_ackKind = kind::kAckEmpty;
    m_phase = Phase::kChangeAck;
    if (streaming) {
      Send(out, code::kDone);
      m_phase = Phase::kIdle;
    }
    return;
  }
  // The first entry goes out in both modes. When streaming, the loop runs until SendNextEntry sets
  // the phase to idle: two rules take three calls, two for the entries and one for kDone.
  do SendNextEntry(out);
  while (streaming && m_phase == Phase::kListing);
}

void Session::SendNextEntry(SessionOutput& out) {
  // The end is noticed one call after the last entry, so without streaming that entry too is
  // acknowledged before kDone is sent.
  if (m_next == m_listing.rules.size()) {
    m_listing = ChainState{};
    m_phase = Phase::kIdle;
    return Send(out, code::kDone);
  }
  uint8_t wire[RuleEntry::kWireSize];
  m_listing.rules[m_next++].ToWire(wire);
  Send(out, code::kEntry, m_listing.policy, wire, sizeof wire, m_listingChain);
  m_ackKind = kind::kAck;
}

void Session::ListMasquerading(bool streaming, SessionOutput& out) {
  m_masq.clear();
  if (const BackendResult r = m_ctx.part.Masquerading(m_id, m_masq); !r.ok()) {
    Log("could not read the masquerading table: " + Why(r));
    return Send(out, code::kRefused);
  }
  m_masqCut = m_masq.size() > capability::kMaxListing;
  if (m_masqCut) {
    // Backends list the oldest first: the newest flows stay.
    Log("the masquerading table holds more than " + std::to_string(capability::kMaxListing) +
        " flows: listing the newest " + std::to_string(capability::kMaxListing));
    // With five flows more than the limit, the first five are erased and the rest keep their
    // order.
    m_masq.erase(m_masq.begin(), m_masq.end() - capability::kMaxListing);
  }
  m_masqStreaming = streaming;
  m_next = 0;
  m_phase = Phase::kMasqListing;
  // An empty table needs just this one call, which sends kDone and returns to idle. Unlike an
  // empty chain, it waits for no acknowledgement.
  do SendNextMasqEntry(out);
  while (streaming && m_phase == Phase::kMasqListing);
}

void Session::SendNextMasqEntry(SessionOutput& out) {
  if (m_next == m_masq.size()) {
    m_masq.clear();
    m_phase = Phase::kIdle;
    // The mark for a shortened list goes only to a streaming client. A plain listing ends like a
    // complete one, and the cut is seen in the log alone.
    return Send(out, code::kDone, 0, nullptr, 0,
                m_masqCut && m_masqStreaming ? capability::kListingCut : 0);
  }
  uint8_t wire[MasqEntry::kWireSize];
  m_masq[m_next++].ToWire(wire);
  Send(out, code::kMasqEntry, 0, wire, sizeof wire);
  m_ackKind = kind::kAck;
}

void Session::BeginChain(ChainId chain, SessionOutput& out) {
  const std::string name = ChainName(ChainCode(chain));
  // Handed over as a function: no transaction is opened here, that is left to m_staged.
  const auto begin = [this] { return m_ctx.part.Begin(m_id); };
  if (const BackendResult r = m_staged.BeginChain(begin, chain); !r.ok()) {
    NoteSystemError(r);
    AuditRefusal(chain, "rebuild of the chain", Why(r));
    Log("refused to empty the " + name + " chain: " + Why(r));
    return Send(out, code::kRefused);
  }
  Send(out, code::kDone);
}

void Session::AddRule(const Incoming& req, ChainId chain, SessionOutput& out) {
  // Checked before FromWire, which gets a bare pointer and cannot see how many bytes are behind
  // it.
  if (req.payload.size() != RuleEntry::kWireSize)
    return Close(out, "rule of " + std::to_string(req.payload.size()) + " bytes");
  const std::string name = ChainName(ChainCode(chain));
  const RuleEntry rule = RuleEntry::FromWire(req.payload.data());
  size_t count = 0;
  const auto append = [&](FirewallTransaction& t) { return t.AppendRule(chain, rule, count); };
  // Inside an upload the rule only joins the staged transaction, and the firewall is not touched
  // yet. Outside one it is committed before the reply.
  const BackendResult r = m_staged.Active() ? append(m_staged.Transaction()) : CommitAlone(append);
  NoteSystemError(r);
  if (!r.ok())
    AuditRefusal(chain, "add rule (" + RuleSummary(rule) + ")",
                 r.status == BackendStatus::kChainFull ? "the chain is full" : Why(r));
  if (r.status == BackendStatus::kChainFull) {
    Log("refused to add a rule to the full " + name + " chain");
    return Send(out, code::kRefused);
  }
  if (!r.ok()) {
    Log("refused to add a rule to the " + name + " chain: " + Why(r));
    return Refuse(out, r);
  }
  if (!m_staged.Active())
    Log("added a rule to the " + name + " chain, now " + CountText(count, "rule"));
  SendChangeReply(out, code::kChanged);
  // Staged or committed, the rule must be acknowledged before the next request; HandleAck then
  // sends kDone and returns to idle.
  m_ackKind = kind::kAck;
  m_phase = Phase::kChangeAck;
}

void Session::DeleteRule(const Incoming& req, ChainId chain, SessionOutput& out) {
  const std::string name = ChainName(ChainCode(chain));
  size_t count = 0;
  // The position comes from the packet's flag field and is passed on as it is. One that does not
  // exist comes back as kNoSuchRule and leaves the session open.
  const BackendResult r =
      CommitAlone([&](FirewallTransaction& t) { return t.DeleteRule(chain, req.flag, count); });
  NoteSystemError(r);
  if (!r.ok()) {
    const std::string why =
        r.status == BackendStatus::kNoSuchRule ? std::string("no such rule") : Why(r);
    AuditRefusal(chain, "delete rule " + std::to_string(req.flag), why);
    Log("refused to delete rule " + std::to_string(req.flag) + " of the " + name + " chain: " +
        why);
    return Refuse(out, r);
  }
  Log("deleted rule " + std::to_string(req.flag) + " of the " + name + " chain, now " +
      CountText(count, "rule"));
  SendChangeReply(out, code::kChanged);
  m_ackKind = kind::kAck;
  m_phase = Phase::kChangeAck;
}

void Session::SetPolicy(const Incoming& req, ChainId chain, SessionOutput& out) {
  if (!IsPolicy(req.value)) return Close(out, "unknown policy " + std::to_string(req.value));
  const std::string name = ChainName(ChainCode(chain));
  const auto set = [&](FirewallTransaction& t) { return t.SetPolicy(chain, req.value); };
  // Remembered before the change, because CommitStaged below ends the upload and Active() would
  // then answer differently.
  const bool alone = !m_staged.Active();
  const BackendResult r = alone ? CommitAlone(set) : set(m_staged.Transaction());
  NoteSystemError(r);
  if (!r.ok()) {
    AuditRefusal(chain, "policy " + ActionName(req.value), Why(r));
    Log("refused to set the " + name + " policy: " + Why(r));
    return Refuse(out, r);
  }
  if (alone) Log("set the " + name + " policy to " + ActionName(req.value));
  // When this policy completes what was staged, the upload is committed before the reply, so the
  // client's answer covers the whole of it. CommitStaged has already logged and noted a refusal,
  // which only needs sending here.
  if (!alone && m_staged.PolicySet(chain))
    if (const BackendResult staged = CommitStaged(); !staged.ok()) return Refuse(out, staged);
  // A whole upload's token goes with the reply to kEndChange.
  if (alone) return SendChangeReply(out, code::kDone);
  Send(out, code::kDone);
}

void Session::WriteState(SessionOutput& out) {
  // Written by the privileged part: the network half writes nothing root loads.
  if (const BackendResult r = m_ctx.part.SaveState(m_id); !r.ok()) {
    // A failed save is refused but leaves the session open, since the running firewall is
    // unchanged by it.
    Log("could not save the firewall: " + r.message);
    return Send(out, code::kRefused);
  }
  Log("saved the firewall to " + m_ctx.options.statePath);
  Send(out, code::kDone);
}
}  // namespace corvaned
