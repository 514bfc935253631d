// Privilege separation. Before any thread starts, the daemon forks its
// privileged part: it keeps root's files and, for the kernel's firewall,
// CAP_NET_ADMIN alone; it opens the backend, checks logins against the users
// file, writes the state files and answers only typed messages over a socket
// pair (server/PrivilegedMessages). The daemon itself, the network half,
// then gives up root (server/NetworkHalf) and runs sessions and request
// parsing, reaching all of that through a BackendProxy.
//
// A broken channel is fatal at once on both sides: the privileged part ends
// when the network half goes away or sends anything malformed; the network
// half kills the privileged part when a reply is malformed or of the wrong
// type, reaps it through its event loop (ChildFd) and exits non-zero.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/privsep/PrivilegedMessages.h"
#include "server/privsep/PrivilegedPart.h"
#include "base/UniqueFd.h"

namespace corvaned {
// The privileged part as the network half reaches it.
class BackendProxy : public PrivilegedPart {
 public:
  BackendProxy(UniqueFd socket, pid_t child, UniqueFd childFd, RuleLimits limits);
  ~BackendProxy() override;

  const LimitsCheck& Limits() const override { return m_limits; }
  BackendResult CheckLogin(SessionId session, const LoginCheck& login) override;
  void EndSession(SessionId session) override;
  BackendResult ReadChain(SessionId session, ChainId chain, ChainState& out) override;
  BackendResult Snapshot(SessionId session, FirewallState& out) override;
  BackendResult Masquerading(SessionId session, std::vector<MasqEntry>& out) override;
  BackendResult Commit(SessionId session, const std::vector<FirewallOp>& ops) override;
  BackendResult Confirm(const ChangeAuthor& author) override;
  BackendResult CommitKept(SessionId session, const std::vector<FirewallOp>& ops,
                           const ChangeAuthor& author) override;
  BackendResult Revert() override;
  BackendResult SaveState(SessionId session) override;
  BackendResult ListRevisions(SessionId session, std::vector<RevisionInfo>& out) override;
  BackendResult FetchRevision(SessionId session, uint32_t number, Revision& out) override;
  BackendResult OtherFilters(SessionId session, std::vector<OtherFilter>& out) override;

  pid_t Child() const { return m_child; }
  // Readable once the privileged part has ended (a pidfd).
  int ChildFd() const { return m_childFd.Get(); }
  // Waits for the ended privileged part; how it ended, for the log.
  std::string Reap();
  // Asks the privileged part to stop and waits for it; false when it had
  // to be killed or had already ended otherwise.
  bool Stop();

 private:
  // The reply to request; on a broken channel (already reported and the
  // privileged part killed) a failure saying so.
  BackendResult Call(const privsep::Request& request, privsep::Reply& reply);
  // The same for a request already encoded.
  BackendResult Exchange(privsep::RequestType type, const std::vector<uint8_t>& request,
                         privsep::Reply& reply);
  void BreakLocked(const std::string& why);

  std::mutex m_mutex;  // one exchange at a time
  UniqueFd m_socket;
  // The last reply's frame, kept so that its room serves the next (a
  // snapshot's tens of KiB are not taken fresh from the system each time).
  std::vector<uint8_t> m_received;
  const pid_t m_child;
  UniqueFd m_childFd;
  const LimitsCheck m_limits;
  bool m_broken = false;
  bool m_reaped = false;
};

// The reply of part to one request (not kStop), as the privileged part sends it.
privsep::Reply AnswerRequest(PrivilegedPart& part, const privsep::Request& request);

// Answers requests on fd until the network half stops it (0) or goes away
// or sends something malformed (1, with a log line): the exit status.
int ServePrivileged(int fd, PrivilegedPart& part);

struct PrivilegedSetup {
  // CAP_ number the privileged part keeps (-1: none).
  int capability = -1;
  // Makes, in the privileged part, what answers there: the backend and the
  // files around it (server/PrivilegedService); null with the error set.
  std::function<std::unique_ptr<PrivilegedPart>(std::string& error)> open;
};

// Forks the privileged part and returns the proxy once its backend is
// ready, or null with error set.
std::unique_ptr<BackendProxy> StartPrivilegedPart(const PrivilegedSetup& setup,
                                                  std::string& error);

// Keeps only the capability `keep` (a CAP_ number; -1: none) for good: the
// others leave the bounding set too, and no exec gains any back.
bool LimitCapabilities(int keep, std::string& error);
// The pieces of it: the bounding set first, while CAP_SETPCAP is still there.
bool DropBoundingSet(int keep, std::string& error);
bool ClearCapabilities(int keep, std::string& error);
}  // namespace corvaned
