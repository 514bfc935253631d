// What the network half asks of the privileged part, which alone holds the
// credentials, the firewall and the files root loads. Every request names
// the session it is for: the privileged part grants a session the firewall
// only once it checked that session's login itself, until the session ends.
// Two implementations: PrivilegedService does the work (in the privileged
// process, or in-process where tests drive a session directly), BackendProxy
// carries each call over the socket pair to it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "server/backend/BackendResult.h"
#include "server/backend/ChangeAuthor.h"
#include "server/backend/FirewallBackend.h"
#include "server/backend/Revision.h"
#include "server/backend/RuleCheck.h"

namespace corvaned {
// A connection's number, never 0 (0 is the daemon itself: confirm, revert).
using SessionId = uint32_t;

struct LoginCheck {
  enum class Method : uint8_t {
    kLoginHash = 1,  // secret: the 13-byte login hash the client sent
    kPassword = 2,   // secret: the password itself, sent inside TLS
  };
  Method method = Method::kLoginHash;
  uint32_t peer = 0;  // the client's IPv4 address, for the log
  std::string user;
  std::string secret;
  bool legacyAllowed = true;  // legacy-login: the DES-based hash counts (LoginProof)
};

class PrivilegedPart {
 public:
  virtual ~PrivilegedPart() = default;

  // What the firewall can express, for checks made before anything is sent.
  virtual const LimitsCheck& Limits() const = 0;

  // kOk: the login is good and the session may use the firewall from now on.
  // kNotPermitted otherwise (an unknown user, a wrong secret, a session that
  // already logged in); the message says why for the log, never to the client.
  virtual BackendResult CheckLogin(SessionId session, const LoginCheck& login) = 0;
  // The session's connection ended: its permit goes.
  virtual void EndSession(SessionId session) = 0;

  // The firewall, for a logged-in session only (kNotPermitted otherwise).
  virtual BackendResult ReadChain(SessionId session, ChainId chain, ChainState& out) = 0;
  virtual BackendResult Snapshot(SessionId session, FirewallState& out) = 0;
  virtual BackendResult Masquerading(SessionId session, std::vector<MasqEntry>& out) = 0;
  // One change, as its operations, checked and committed there; it stays
  // revertible until Confirm or Revert (FirewallBackend).
  virtual BackendResult Commit(SessionId session, const std::vector<FirewallOp>& ops) = 0;
  // The change is kept for good: the privileged part makes it a revision
  // (server/History) that names its author.
  virtual BackendResult Confirm(const ChangeAuthor& author) = 0;
  // A change kept at once (no probation): Commit, then Confirm once it
  // succeeded; the proxy makes the two one crossing.
  virtual BackendResult CommitKept(SessionId session, const std::vector<FirewallOp>& ops,
                                   const ChangeAuthor& author) {
    BackendResult r = Commit(session, ops);
    return r.ok() ? Confirm(author) : r;
  }
  virtual BackendResult Revert() = 0;
  // Writes the state file and, for the kernel, the ruleset loaded at boot.
  virtual BackendResult SaveState(SessionId session) = 0;
  // The revisions (server/History), oldest first, and one of them whole
  // (kNoSuchRule when there is none of that number).
  virtual BackendResult ListRevisions(SessionId session, std::vector<RevisionInfo>& out) = 0;
  virtual BackendResult FetchRevision(SessionId session, uint32_t number, Revision& out) = 0;
  // Other tables' base chains on the firewall's hooks (the status request).
  virtual BackendResult OtherFilters(SessionId session, std::vector<OtherFilter>& out) = 0;

  // A transaction for the session, staged against its snapshot and checked
  // by Limits() as each operation is made.
  FirewallTransaction Begin(SessionId session) {
    FirewallState before;
    BackendResult r = Snapshot(session, before);
    return FirewallTransaction(Limits(), std::move(before), std::move(r));
  }
};
}  // namespace corvaned
