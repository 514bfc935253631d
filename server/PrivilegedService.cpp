/*
 * Stands between the sessions and the firewall backend. CheckLogin puts a session's id into a set,
 * EndSession takes it out, and the calls made for a session in between ask Permit first and reach
 * the backend, the history or the state files only if the id is there. KeepHistory is called
 * before changes are to be recorded; without it there are no revisions to list or fetch.
 */
#include "server/PrivilegedService.h"

#include <algorithm>
#include <ctime>

#include "server/backend/Log.h"
#include "server/StatePair.h"
#include "server/UsersFile.h"

namespace corvaned {
namespace {
BackendResult NotPermitted(std::string why) {
  return BackendResult::Fail(BackendStatus::kNotPermitted, std::move(why));
}
}  // namespace

// The backend stays the caller's and must outlive this object.
PrivilegedService::PrivilegedService(FirewallBackend& backend, Files files)
    : m_backend(backend), m_limits(backend.Limits()), m_files(std::move(files)) {}

// m_backend refers to what m_owned holds, so the class must declare m_owned first: members are
// initialized in the order of their declaration, not of this list.
PrivilegedService::PrivilegedService(std::unique_ptr<FirewallBackend> backend, Files files)
    : m_owned(std::move(backend)),
      m_backend(*m_owned),
      m_limits(m_backend.Limits()),
      m_files(std::move(files)) {}

bool PrivilegedService::LoggedIn(SessionId session) const {
  const std::lock_guard lock(m_mutex);
  return m_loggedIn.count(session) != 0;
}

// `what` opens the refusal's text: "a save" from session 7 gives "a save for session 7, which has
// not logged in".
BackendResult PrivilegedService::Permit(SessionId session, const char* what) const {
  if (LoggedIn(session)) return BackendResult::Ok();
  return NotPermitted(std::string(what) + " for session " + std::to_string(session) +
                      ", which has not logged in");
}

BackendResult PrivilegedService::CheckLogin(SessionId session, const LoginCheck& login) {
  // Session 0 can never log in, and a session that is logged in cannot do so again before
  // EndSession.
  if (session == 0 || LoggedIn(session))
    return NotPermitted("a login for session " + std::to_string(session) +
                        ", which cannot log in now");
  std::string error;
  LoginProof proof{login.method == LoginCheck::Method::kPassword ? LoginProof::kPassword
                                                                : LoginProof::kDesHash,
                   login.user, login.secret, login.legacyAllowed};
  // The qualified name picks the function of the namespace; unqualified, the member of the same
  // name would hide it.
  const bool accepted = corvaned::CheckLogin(m_files.usersPath, proof, error);
  std::fill(proof.secret.begin(), proof.secret.end(), '\0');
  if (!accepted) return NotPermitted(error);
  const std::lock_guard lock(m_mutex);
  // Size check and insert share one lock, so logins at the same moment cannot push the set past
  // kMaxSessions. When it is full, even a right password is refused.
  if (m_loggedIn.size() >= kMaxSessions)
    return NotPermitted("too many sessions logged in at once");
  m_loggedIn.insert(session);
  return BackendResult::Ok();
}

bool PrivilegedService::KeepHistory(const std::string& folder, size_t limit, std::string& error) {
  // The firewall the daemon serves from now on (the kernel's, where it adopted it).
  FirewallState serving;
  // An unreadable firewall is fatal here, as the history has no state to start from; a history
  // that fails to open below is only a warning, and the result is still true.
  if (const BackendResult r = m_backend.Snapshot(serving); !r.ok()) {
    error = "cannot read the firewall: " + r.message;
    return false;
  }
  m_history = std::make_unique<History>(folder, limit);
  std::string why;
  if (!m_history->Open(serving, static_cast<int64_t>(std::time(nullptr)), why))
    LogLine("warning: " + why + "; the revisions are kept in memory until corvaned stops");
  // Made after Open, since it works on the opened history.
  m_recorder = std::make_unique<ChangeRecorder>(m_backend, *m_history);
  return true;
}

// The author is recorded only once the backend has confirmed; the backend's result is returned
// either way.
BackendResult PrivilegedService::Confirm(const ChangeAuthor& author) {
  BackendResult r = m_backend.Confirm();
  // Answered one request at a time: no other change lands meanwhile.
  if (r.ok() && m_recorder) m_recorder->Kept(author);
  return r;
}

// Erasing an unknown id does nothing, so this may also be called for a session that never logged
// in.
void PrivilegedService::EndSession(SessionId session) {
  const std::lock_guard lock(m_mutex);
  m_loggedIn.erase(session);
}

BackendResult PrivilegedService::ReadChain(SessionId session, ChainId chain, ChainState& out) {
  if (BackendResult r = Permit(session, "a listing"); !r.ok()) return r;
  return m_backend.ReadChain(chain, out);
}

BackendResult PrivilegedService::Snapshot(SessionId session, FirewallState& out) {
  if (BackendResult r = Permit(session, "a snapshot"); !r.ok()) return r;
  return m_backend.Snapshot(out);
}

BackendResult PrivilegedService::Masquerading(SessionId session, std::vector<MasqEntry>& out) {
  if (BackendResult r = Permit(session, "the masquerading table"); !r.ok()) return r;
  return m_backend.Masquerading(out);
}

BackendResult PrivilegedService::Commit(SessionId session, const std::vector<FirewallOp>& ops) {
  if (BackendResult r = Permit(session, "a change"); !r.ok()) return r;
  return m_backend.CommitOps(ops);
}

BackendResult PrivilegedService::ListRevisions(SessionId session, std::vector<RevisionInfo>& out) {
  if (BackendResult r = Permit(session, "the revisions"); !r.ok()) return r;
  // No history reads as an empty list, not as an error.
  out = m_history ? m_history->List() : std::vector<RevisionInfo>{};
  return BackendResult::Ok();
}

BackendResult PrivilegedService::FetchRevision(SessionId session, uint32_t number, Revision& out) {
  if (BackendResult r = Permit(session, "a revision"); !r.ok()) return r;
  // Without a history, each number gets the same answer as one that does not exist.
  std::optional<Revision> found = m_history ? m_history->Fetch(number) : std::nullopt;
  if (!found)
    return BackendResult::Fail(BackendStatus::kNoSuchRule, "no revision " + std::to_string(number));
  out = std::move(*found);
  return BackendResult::Ok();
}

BackendResult PrivilegedService::OtherFilters(SessionId session, std::vector<OtherFilter>& out) {
  if (BackendResult r = Permit(session, "the other tables' filters"); !r.ok()) return r;
  return m_backend.OtherFilters(out);
}

BackendResult PrivilegedService::SaveState(SessionId session) {
  if (BackendResult r = Permit(session, "a save"); !r.ok()) return r;
  // Refused before the backend is asked for anything.
  if (m_files.statePath.empty())
    return BackendResult::Fail(BackendStatus::kSystemError, "no state file is configured");
  // Held from the snapshot until the files are written: otherwise, of two saves at once, the one
  // with the older snapshot could write last and undo the newer.
  const std::lock_guard lock(m_saveMutex);
  FirewallState state;
  std::string ruleset, error;
  if (BackendResult r = m_backend.SnapshotToSave(state, ruleset); !r.ok()) return r;
  // With the kernel backend's ruleset file, what the restore unit loads at boot.
  if (!SaveStatePair(m_files.statePath, m_files.hostName, state, ruleset, error))
    return BackendResult::Fail(BackendStatus::kSystemError, error);
  return BackendResult::Ok();
}
}  // namespace corvaned
