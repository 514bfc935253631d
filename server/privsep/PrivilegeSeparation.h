// Privilege separation for the kernel's firewall. Before any thread starts,
// the daemon forks a small privileged part that alone keeps CAP_NET_ADMIN:
// it opens the kernel backend and then only answers typed messages (read a
// chain, take a snapshot, commit these operations, confirm, revert) over a
// socket pair, checking every operation again before the kernel sees it.
// The daemon itself then drops every capability and runs sessions, request
// parsing and the users file without privileges, talking to the firewall
// through a BackendProxy.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/backend/FirewallBackend.h"
#include "server/privsep/PrivilegedMessages.h"
#include "base/UniqueFd.h"

namespace corvaned {
// The kernel firewall of the privileged part, reached over its socket.
class BackendProxy : public FirewallBackend {
 public:
  explicit BackendProxy(UniqueFd socket) : m_socket(std::move(socket)) {}

  BackendResult ReadChain(ChainId chain, ChainState& out) override;
  BackendResult Snapshot(FirewallState& out) override;
  BackendResult SnapshotToSave(FirewallState& out, std::string& ruleset) override;
  BackendResult Masquerading(std::vector<MasqEntry>& out) override;
  BackendResult ValidateRule(ChainId chain, const RuleEntry& rule) const override;
  BackendResult ValidatePolicy(ChainId chain, uint16_t policy) const override;
  BackendResult Commit(const FirewallTransaction& transaction) override;
  BackendResult Confirm() override;
  BackendResult Revert() override;
  BackendResult OtherFilters(std::vector<OtherFilter>& out) override;

 private:
  BackendResult Call(const privsep::Request& request, privsep::Reply& reply);

  std::mutex m_mutex;  // one exchange at a time
  UniqueFd m_socket;
};

// Answers requests on fd until the other side closes it.
void ServePrivileged(int fd, FirewallBackend& backend);

// Forks the privileged part, which makes its backend with open(); returns the
// proxy once that backend is ready, or null with error set. The caller then
// drops its own privileges with DropAllCapabilities.
std::unique_ptr<FirewallBackend> StartPrivilegedPart(
    const std::function<std::unique_ptr<FirewallBackend>(std::string& error)>& open,
    std::string& error);

// Keeps only the capability `keep` (a CAP_ number; -1: none) for good: the
// others leave the bounding set too, and no exec gains any back.
bool LimitCapabilities(int keep, std::string& error);
inline bool DropAllCapabilities(std::string& error) { return LimitCapabilities(-1, error); }
}  // namespace corvaned
