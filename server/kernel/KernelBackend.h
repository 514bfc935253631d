// The firewall in the kernel: the daemon's own `table ip corvane`, driven
// through netlink batches built directly (libnftnl), one kernel transaction
// per commit, and read back through libnftables' listings. The daemon's state
// is what it last committed, and it knows the table's whole shape (chains,
// hooks, priorities, policies, rules and their expressions). A watcher
// thread reads the kernel's change events: within a moment of anyone
// else's transaction on the table, with or without a client, the table is
// compared and, if it differs, the daemon's state applied again. Reads
// compare too (live counters).
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "server/kernel/ConntrackMasq.h"
#include "server/backend/FirewallBackend.h"
#include "server/kernel/NftChainCounters.h"
#include "server/kernel/NftContext.h"
#include "server/kernel/NftEvents.h"
#include "server/kernel/NftGeneration.h"
#include "server/kernel/NftSocket.h"
#include "server/kernel/NftTable.h"
#include "base/UniqueFd.h"

namespace corvaned {
class KernelBackend : public FirewallBackend {
 public:
  struct Settings {
    // Where the firewall from before a commit on probation is kept until
    // the commit settles; empty: nowhere.
    std::string previousPath;
    // The chains' policies hold for IPv6 too, in table ip6 corvane;
    // false: the daemon keeps no ip6 table.
    bool ipv6 = true;
  };

  // Takes over the kernel: reverts to a kept previous firewall if there is
  // one (the daemon stopped during probation), else adopts the table if the
  // kernel holds it, else installs fallback (the state file's firewall).
  static std::unique_ptr<KernelBackend> Open(const FirewallState& fallback, Settings settings,
                                             std::string& error);
  ~KernelBackend() override;

  BackendResult ReadChain(ChainId chain, ChainState& out) override;
  BackendResult Snapshot(FirewallState& out) override;
  BackendResult SnapshotToSave(FirewallState& out, std::string& ruleset) override;
  BackendResult Masquerading(std::vector<MasqEntry>& out) override;
  RuleLimits Limits() const override { return RuleLimits::kKernel; }
  BackendResult CommitOps(const std::vector<FirewallOp>& ops) override;
  BackendResult Confirm() override;
  BackendResult Revert() override;
  BackendResult OtherFilters(std::vector<OtherFilter>& out) override;

 private:
  explicit KernelBackend(Settings settings) : m_settings(std::move(settings)) {}

  // The table as listed, and the ruleset generation it was listed at (none
  // when the generation moved meanwhile, again and again).
  struct Listing {
    bool present = false;
    bool decoded = false;
    std::string why;  // when not decoded
    KernelTable table;
    std::optional<uint32_t> generation;
  };
  bool List(Listing& out, std::string& error) { return List(out, error, m_nft, m_generation); }
  bool List(Listing& out, std::string& error, NftContext& nft, NftGeneration& generation);
  // One transaction of the daemon's own; its generation is noted so the
  // watcher knows its events for the daemon's. pure: the kernel held
  // exactly the daemon's table before it (m_seenGeneration) and nobody
  // else's transaction came between; m_seenGeneration then moves to it.
  bool RunOwn(NftTransaction& transaction, std::string& error, bool& pure);

  // Lists the kernel into m_table, re-applying m_state when the table is
  // gone or not as the daemon left it. Without needLive it lists only when
  // the kernel's ruleset generation moved since the last look (counters may
  // then be stale). strict: a table whose shape is not known yet is applied
  // again unless the listing is provably the daemon's; otherwise the watcher
  // judges it (matching entries suffice meanwhile). who: what changed it,
  // for the log line. Caller holds m_mutex.
  BackendResult Sync(bool needLive = true, bool strict = false, const std::string& who = {});
  // A chain's live counters by one dump of its rules alone, when the kernel
  // holds exactly what the daemon committed; false when a whole listing is
  // needed. Caller holds m_mutex.
  bool ReadCounters(ChainId chain);
  // The watcher: reads change events until m_stop, and acts on them.
  void Watch();
  void QueueEvents();
  void React();
  // Takes the queued batches: true when one touched the table and was not
  // the daemon's own (who: its process); own: one was the daemon's.
  bool TakeForeign(std::string& who, bool& own, bool& lost, bool* elsewhere = nullptr);
  // Lists the other tables' base chains and logs them when they changed.
  void ReviewOtherFilters();
  // After the daemon's own transaction: lists the table and knows its shape,
  // unless another transaction touched it meanwhile (then applies again).
  void Learn();
  void LearnFrom(Listing& l);
  // The watcher's Learn: the listing is taken without m_mutex, so that no
  // request waits for it; it counts only if the kernel is still at the
  // generation it was taken at. lock holds m_mutex on entry and return.
  void LearnUnlocked(std::unique_lock<std::mutex>& lock);
  // After a commit: m_table and m_state follow it without a listing; the
  // handles of added rules stay unknown until the next listing.
  void Follow(const std::vector<FirewallOp>& ops, const FirewallState& after);
  static constexpr uint64_t kUnknownHandle = 0;  // the kernel numbers from 1
  bool NeedsHandle(const std::vector<FirewallOp>& ops) const;
  // Replaces the whole table with state and reads it back.
  BackendResult Install(const FirewallState& state);
  // Takes a listed table as what the kernel holds, as of that generation;
  // shapeKnown: its shape is the daemon's own. mayHide: a transaction of
  // someone else's up to this generation, announced later, may be in a
  // shape newly learnt (none: the listing cannot hold one).
  void Adopt(KernelTable table, std::optional<uint32_t> generation, bool shapeKnown,
             std::optional<uint32_t> mayHide = std::nullopt);
  // The kernel commands that turn m_state into after by the transaction.
  void ChangeBatch(NftTransaction& t, const std::vector<FirewallOp>& ops, const FirewallState& after) const;
  static bool NeedsLiveCounters(const std::vector<FirewallOp>& ops);
  void ForgetPrevious();

  Settings m_settings;
  std::mutex m_mutex;
  // Both sockets are opened with the backend, in the namespace it serves.
  NftContext m_nft;     // listings
  NftSocket m_kernel;   // transactions
  ConntrackReader m_conntrack;
  NftGeneration m_generation;
  NftChainCounters m_counters;  // a chain's counters when nothing else changed
  // The watcher's own, for the listings it takes without m_mutex.
  NftContext m_watchNft;
  NftGeneration m_watchGeneration;
  // When the kernel's table was last known to be exactly the daemon's.
  std::optional<uint32_t> m_seenGeneration;
  bool m_shapeKnown = true;  // false after Follow: the next listing learns it
  std::optional<uint32_t> m_shapeFrom;  // Adopt's mayHide for the shape known
  KernelTable m_table;   // the kernel as last listed
  FirewallState m_state; // what the daemon last committed (counters as last read)
  std::set<uint32_t> m_ownGenerations;
  std::optional<std::vector<OtherFilter>> m_otherFilters;  // as last listed  // the daemon's transactions not yet seen as events

  NftEvents m_events;
  std::mutex m_queueMutex;  // after m_mutex, never before it
  std::deque<NftBatch> m_queue;  // read from m_events, not yet judged
  bool m_queueLost = false;
  UniqueFd m_stop;  // eventfd: ends the watcher
  std::thread m_watcher;
  // While a commit is on probation; a further commit confirms it (the
  // daemon's probation keeps other sessions' commits waiting meanwhile).
  std::optional<FirewallState> m_previous;
};

// The firewall kept aside during probation: policy, count and 72-byte
// entries per chain, so a revert after a restart loses no byte.
std::string EncodePrevious(const FirewallState& state);
bool DecodePrevious(const std::string& bytes, FirewallState& out);
}  // namespace corvaned
