// The privileged part's work: logins checked against the users file, the
// firewall granted per logged-in session, the state files written. It runs
// in the privileged process behind ServePrivileged; tests that drive a
// session directly use it in-process, through the same interface.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "server/ChangeRecorder.h"
#include "server/History.h"
#include "server/privsep/PrivilegedPart.h"

namespace corvaned {
class PrivilegedService : public PrivilegedPart {
 public:
  struct Files {
    std::string usersPath;
    std::string statePath;  // empty: saving is refused
    std::string hostName;   // written into the state file
  };
  // At most this many sessions hold a permit at once.
  static constexpr size_t kMaxSessions = 1u << 16;

  PrivilegedService(FirewallBackend& backend, Files files);
  // The same, owning its backend.
  PrivilegedService(std::unique_ptr<FirewallBackend> backend, Files files);

  // The backend's own limits, as the network half gets them.
  const LimitsCheck& Limits() const override { return m_limits; }
  BackendResult CheckLogin(SessionId session, const LoginCheck& login) override;
  void EndSession(SessionId session) override;
  BackendResult ReadChain(SessionId session, ChainId chain, ChainState& out) override;
  BackendResult Snapshot(SessionId session, FirewallState& out) override;
  BackendResult Masquerading(SessionId session, std::vector<MasqEntry>& out) override;
  BackendResult Commit(SessionId session, const std::vector<FirewallOp>& ops) override;
  BackendResult Confirm(const ChangeAuthor& author) override;
  BackendResult Revert() override { return m_backend.Revert(); }
  BackendResult SaveState(SessionId session) override;
  BackendResult ListRevisions(SessionId session, std::vector<RevisionInfo>& out) override;
  BackendResult FetchRevision(SessionId session, uint32_t number, Revision& out) override;
  BackendResult OtherFilters(SessionId session, std::vector<OtherFilter>& out) override;

  // Keeps a revision of every change confirmed from now on, in folder
  // (server/History); the firewall as it is now is the first when it is new.
  // False with error set only when the firewall cannot be read; a folder
  // that cannot be used is warned about and the revisions kept in memory.
  bool KeepHistory(const std::string& folder, size_t limit, std::string& error);

  // Whether the session holds a permit (for the privileged part's own checks).
  bool LoggedIn(SessionId session) const;

 private:
  BackendResult Permit(SessionId session, const char* what) const;

  std::unique_ptr<FirewallBackend> m_owned;
  std::unique_ptr<History> m_history;
  std::unique_ptr<ChangeRecorder> m_recorder;
  FirewallBackend& m_backend;
  const LimitsCheck m_limits;
  const Files m_files;
  mutable std::mutex m_mutex;
  std::unordered_set<SessionId> m_loggedIn;
  std::mutex m_saveMutex;  // one state-file write at a time
};
}  // namespace corvaned
