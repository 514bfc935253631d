// The firewall in the kernel: the daemon's own `table ip corvane`, driven
// through libnftables, one kernel transaction per commit. The daemon's state
// is what it last committed; every read lists the kernel (live counters) and
// notices when someone else changed or removed the table, re-applying the
// daemon's state then.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/kernel/ConntrackMasq.h"
#include "server/backend/FirewallBackend.h"
#include "server/kernel/NftContext.h"
#include "server/kernel/NftGeneration.h"
#include "server/kernel/NftTable.h"

namespace corvaned {
class KernelBackend : public FirewallBackend {
 public:
  struct Settings {
    // Where the firewall from before a commit on probation is kept until
    // the commit settles; empty: nowhere.
    std::string previousPath;
  };

  // Takes over the kernel: reverts to a kept previous firewall if there is
  // one (the daemon stopped during probation), else adopts the table if the
  // kernel holds it, else installs fallback (the state file's firewall).
  static std::unique_ptr<KernelBackend> Open(const FirewallState& fallback, Settings settings,
                                             std::string& error);

  BackendResult ReadChain(ChainId chain, ChainState& out) override;
  BackendResult Snapshot(FirewallState& out) override;
  BackendResult SnapshotToSave(FirewallState& out, std::string& ruleset) override;
  BackendResult Masquerading(std::vector<MasqEntry>& out) override;
  BackendResult ValidateRule(ChainId chain, const RuleEntry& rule) const override;
  static BackendResult CheckRule(ChainId chain, const RuleEntry& rule);
  static BackendResult CheckPolicy(ChainId chain, uint16_t policy);
  BackendResult ValidatePolicy(ChainId chain, uint16_t policy) const override;
  BackendResult Commit(const FirewallTransaction& transaction) override;
  BackendResult Confirm() override;
  BackendResult Revert() override;

 private:
  explicit KernelBackend(Settings settings) : m_settings(std::move(settings)) {}

  // Lists the kernel into m_table, re-applying m_state when the table is
  // gone or not as the daemon left it. Without needLive it lists only when
  // the kernel's ruleset generation moved since the last look (counters may
  // then be stale). Caller holds m_mutex.
  BackendResult Sync(bool needLive = true);
  // After a commit: m_table and m_state follow it without a listing; the
  // handles of added rules stay unknown until the next listing.
  void Follow(const FirewallTransaction& t, const FirewallState& after,
              std::optional<uint32_t> generationBefore);
  static constexpr uint64_t kUnknownHandle = 0;  // the kernel numbers from 1
  bool NeedsHandle(const FirewallTransaction& t) const;
  // Replaces the whole table with state and reads it back.
  BackendResult Install(const FirewallState& state);
  BackendResult Reread();
  // Takes a listed table as what the kernel holds, as of that generation.
  void Adopt(KernelTable table, std::optional<uint32_t> generation);
  // The kernel commands that turn m_state into after by the transaction.
  nlohmann::json ChangeBatch(const FirewallTransaction& t, const FirewallState& after) const;
  static bool NeedsLiveCounters(const FirewallTransaction& t);
  void ForgetPrevious();

  Settings m_settings;
  std::mutex m_mutex;
  // Both sockets are opened with the backend, in the namespace it serves.
  NftContext m_nft;
  ConntrackReader m_conntrack;
  NftGeneration m_generation;
  std::optional<uint32_t> m_seenGeneration;  // when m_table was last known to be the kernel's
  bool m_shapeKnown = true;  // false after Follow: the next listing learns it
  KernelTable m_table;   // the kernel as last listed
  FirewallState m_state; // what the daemon last committed (counters as last read)
  // While a commit is on probation; a further commit confirms it (the
  // daemon's probation keeps other sessions' commits waiting meanwhile).
  std::optional<FirewallState> m_previous;
};

// The firewall kept aside during probation: policy, count and 72-byte
// entries per chain, so a revert after a restart loses no byte.
std::string EncodePrevious(const FirewallState& state);
bool DecodePrevious(const std::string& bytes, FirewallState& out);
}  // namespace corvaned
