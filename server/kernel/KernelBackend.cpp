#include "server/kernel/KernelBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/FileIO.h"
#include "proto/RuleSupport.h"
#include "server/kernel/ConntrackMasq.h"
#include "server/backend/Log.h"
#include "server/kernel/NftRuleset.h"

namespace corvaned {
namespace {
using nlohmann::json;

constexpr std::string_view kPreviousMagic = "corvaned previous firewall 1\n";

BackendResult SystemError(std::string message) {
  return BackendResult::Fail(BackendStatus::kSystemError, std::move(message));
}

void Put(std::string& out, uint32_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool Get(std::string_view& in, uint32_t& v, size_t bytes) {
  if (in.size() < bytes) return false;
  v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint32_t{static_cast<uint8_t>(in[i])} << (8 * i);
  in.remove_prefix(bytes);
  return true;
}

void WarnWhenForwardingIsOff(const FirewallState& state) {
  if (state[chain::kForward].rules.empty()) return;
  std::string value, error;
  if (ReadWholeFile("/proc/sys/net/ipv4/ip_forward", value, error) != FileRead::kOk) return;
  if (!value.empty() && value[0] == '0')
    LogLine("warning: the forward chain has rules but net.ipv4.ip_forward is 0, so this host "
            "forwards nothing; corvaned leaves that setting to the administrator");
}
}  // namespace

std::string EncodePrevious(const FirewallState& state) {
  std::string out(kPreviousMagic);
  for (const ChainState& c : state) {
    Put(out, c.policy, 2);
    Put(out, static_cast<uint32_t>(c.rules.size()), 4);
    uint8_t wire[RuleEntry::kWireSize];
    for (const RuleEntry& e : c.rules) {
      e.ToWire(wire);
      out.append(reinterpret_cast<const char*>(wire), sizeof wire);
    }
  }
  return out;
}

bool DecodePrevious(const std::string& bytes, FirewallState& out) {
  std::string_view in(bytes);
  if (in.substr(0, kPreviousMagic.size()) != kPreviousMagic) return false;
  in.remove_prefix(kPreviousMagic.size());
  FirewallState s;
  for (ChainState& c : s) {
    uint32_t policy = 0, count = 0;
    if (!Get(in, policy, 2) || !Get(in, count, 4) || count > kMaxRules ||
        in.size() < size_t{count} * RuleEntry::kWireSize)
      return false;
    c.policy = static_cast<uint16_t>(policy);
    for (uint32_t i = 0; i < count; ++i) {
      c.rules.push_back(RuleEntry::FromWire(reinterpret_cast<const uint8_t*>(in.data())));
      in.remove_prefix(RuleEntry::kWireSize);
    }
  }
  if (!in.empty()) return false;
  out = std::move(s);
  return true;
}

std::unique_ptr<KernelBackend> KernelBackend::Open(const FirewallState& fallback,
                                                   Settings settings, std::string& error) {
  std::unique_ptr<KernelBackend> b(new KernelBackend(std::move(settings)));
  if (!b->m_nft.ok()) {
    error = "libnftables could not start";
    return nullptr;
  }
  if (!b->m_kernel.ok()) {
    error = "cannot open a netlink socket to the kernel's nftables";
    return nullptr;
  }
  const std::lock_guard lock(b->m_mutex);
  BackendResult r;
  std::string kept;
  FirewallState previous;
  const std::string& previousPath = b->m_settings.previousPath;
  // Without its runtime directory no change could be committed: made here,
  // private, when it is missing (the service's RuntimeDirectory makes it).
  if (const auto slash = previousPath.rfind('/'); slash != std::string::npos && slash > 0) {
    const std::string dir = previousPath.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the runtime directory " + dir + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  if (!previousPath.empty() && ReadWholeFile(previousPath, kept, error) == FileRead::kOk) {
    if (!DecodePrevious(kept, previous)) {
      error = previousPath + " is not a firewall kept by corvaned";
      return nullptr;
    }
    r = b->Install(previous);
    if (r.ok()) {
      LogLine("reverted to the firewall from before the change that was on probation when "
              "corvaned stopped");
      b->ForgetPrevious();
    }
  } else {
    json listing;
    bool present = false;
    if (!b->m_nft.ListTable(listing, present, error)) {
      error = "cannot list the kernel's table ip " + std::string(nft::kTable) + ": " + error;
      return nullptr;
    }
    KernelTable table;
    std::string why;
    if (present && DecodeTable(listing, table, why)) {
      r = b->Install(table.State());
      if (r.ok()) LogLine("adopted table ip " + std::string(nft::kTable) + " from the kernel");
    } else {
      if (present) LogLine("table ip " + std::string(nft::kTable) + " in the kernel: " + why +
                           "; replacing it with the saved firewall");
      r = b->Install(fallback);
      if (r.ok()) LogLine("installed the starting firewall in table ip " + std::string(nft::kTable));
    }
  }
  if (!r.ok()) {
    error = r.message;
    return nullptr;
  }
  WarnWhenForwardingIsOff(b->m_state);
  b->ReviewOtherFilters();
  if (b->m_events.ok()) {
    b->m_stop = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (b->m_stop.Valid()) b->m_watcher = std::thread([p = b.get()] { p->Watch(); });
  }
  if (!b->m_watcher.joinable())
    LogLine("warning: cannot watch the kernel's nftables events; changes by others are found "
            "only at the next request");
  return b;
}

KernelBackend::~KernelBackend() {
  if (!m_watcher.joinable()) return;
  const uint64_t one = 1;
  if (write(m_stop.Get(), &one, sizeof one) != sizeof one) std::abort();  // would never end
  m_watcher.join();
}

bool KernelBackend::List(Listing& out, std::string& error, NftContext& nft,
                         NftGeneration& generation) {
  // A listing is several dumps: it counts only when no transaction came
  // while it was taken.
  for (int attempt = 0; attempt < 5; ++attempt) {
    out = Listing{};
    const auto before = generation.Read();
    json listing;
    if (!nft.ListTable(listing, out.present, error)) return false;
    if (out.present) out.decoded = DecodeTable(listing, out.table, out.why);
    if (m_settings.ipv6 && out.decoded) {
      // Its chains join the shape; a missing ip6 table is a shape without them.
      bool present6 = false;
      if (!nft.ListTable(listing, present6, error, "ip6")) return false;
      if (present6) AppendShape(listing, out.table.shape);
    }
    const auto after = generation.Read();
    if (before && after && *before == *after) {
      out.generation = after;
      break;
    }
  }
  return true;
}

bool KernelBackend::RunOwn(NftTransaction& transaction, std::string& error, bool& pure) {
  const auto before = m_generation.Read();
  const bool ok = m_kernel.Commit(transaction, error);
  if (!ok) return false;  // nothing changed
  const auto after = m_generation.Read();
  const bool alone = before && after && *after == *before + 1;
  if (alone) m_ownGenerations.insert(*after);
  pure = alone && m_seenGeneration && *before == *m_seenGeneration;
  m_seenGeneration = pure ? after : std::nullopt;
  return true;
}

void KernelBackend::Adopt(KernelTable table, std::optional<uint32_t> generation, bool shapeKnown,
                          std::optional<uint32_t> mayHide) {
  if (shapeKnown && (!m_shapeKnown || table.shape != m_table.shape)) m_shapeFrom = mayHide;
  m_table = std::move(table);
  m_state = m_table.State();
  m_seenGeneration = shapeKnown ? generation : std::nullopt;
  m_shapeKnown = shapeKnown;
}

BackendResult KernelBackend::Install(const FirewallState& state) {
  // Whatever the source (state file, kept previous firewall, adopted table),
  // nothing is installed that would match other than the entry says.
  for (const ChainId c : kAllChains) {
    const ChainState& chainState = At(state, c);
    BackendResult r = ValidatePolicy(c, chainState.policy);
    for (size_t i = 0; r.ok() && i < chainState.rules.size(); ++i) {
      r = ValidateRule(c, chainState.rules[i]);
      if (!r.ok()) r.message = "rule " + std::to_string(i + 1) + ": " + r.message;
    }
    if (!r.ok()) return SystemError("the " + ChainName(ChainCode(c)) + " chain cannot be installed: " + r.message);
  }
  std::string error;
  bool pure = false;
  // The table is replaced whole: what the kernel held before does not
  // matter, only that no other transaction came between.
  m_seenGeneration = m_generation.Read();
  NftTransaction replace;
  nft::ReplaceTable(replace, state, m_settings.ipv6);
  if (!RunOwn(replace, error, pure))
    return SystemError("the kernel refused the firewall: " + error);
  const auto made = m_seenGeneration;
  Listing l;
  if (!List(l, error)) return SystemError("cannot list the table: " + error);
  if (!l.present) return SystemError("the table vanished from the kernel");
  if (!l.decoded) return SystemError(l.why);
  // Its shape is the daemon's when the listing shows the daemon's
  // transaction alone; otherwise the watcher learns it.
  Adopt(std::move(l.table), l.generation, made && l.generation == made);
  return BackendResult::Ok();
}

namespace {
// Equal but for the counters, which the kernel moves.
bool SameRule(RuleEntry x, RuleEntry y) {
  x.packetCount = y.packetCount = 0;
  x.byteCount = y.byteCount = 0;
  return x == y;
}

bool SameEntries(const FirewallState& a, const FirewallState& b) {
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].policy != b[c].policy || a[c].rules.size() != b[c].rules.size()) return false;
    for (size_t i = 0; i < a[c].rules.size(); ++i)
      if (!SameRule(a[c].rules[i], b[c].rules[i])) return false;
  }
  return true;
}
}  // namespace

BackendResult KernelBackend::Sync(bool needLive, bool strict, const std::string& who) {
  const auto generation = m_generation.Read();
  if (!needLive && generation && m_seenGeneration && *generation == *m_seenGeneration)
    return BackendResult::Ok();
  Listing l;
  std::string error;
  if (!List(l, error)) return SystemError("cannot list the table: " + error);
  // Nothing but the daemon's own transaction since the kernel last held
  // exactly its table: the listing is the daemon's, shape and all.
  const bool pure = l.generation && m_seenGeneration && *l.generation == *m_seenGeneration;
  std::string why;
  if (!l.present) {
    why = "is gone from the kernel";
  } else if (!l.decoded) {
    why = "was changed outside corvaned (" + l.why + ")";
  } else if (m_shapeKnown) {
    if (l.table.shape != m_table.shape)
      why = "was changed outside corvaned (" + DescribeChange(m_table.shape, l.table.shape) + ")";
  } else if (!pure) {
    if (!SameEntries(l.table.State(), m_state)) {
      why = "was changed outside corvaned (its entries differ)";
    } else if (strict || !m_watcher.joinable()) {
      why = "was changed outside corvaned right after a change of corvaned's";
    } else {
      // The entries are the daemon's; the watcher judges the rest.
      for (size_t c = 0; c < m_table.chains.size(); ++c) m_table.chains[c] = l.table.chains[c];
      m_state = m_table.State();
      return BackendResult::Ok();
    }
  }
  if (why.empty()) {
    Adopt(std::move(l.table), l.generation, true);
    return BackendResult::Ok();
  }
  LogLine("table ip " + std::string(nft::kTable) + " " + why + (who.empty() ? "" : ", by " + who) +
          "; applying corvaned's firewall again");
  return Install(m_state);
}

void KernelBackend::Watch() {
  using namespace std::chrono;
  pollfd fds[2] = {{m_events.Fd(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    // A script of many commands comes as many transactions: they are taken
    // together once 20 ms pass without one, after 200 ms at the latest.
    const auto until = steady_clock::now() + milliseconds(200);
    for (;;) {
      QueueEvents();
      const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
      if (left <= 0) break;
      const int n = poll(fds, 2, static_cast<int>(std::min<long long>(20, left)));
      if (n > 0 && fds[1].revents) return;
      if (n == 0) break;
    }
    React();
  }
}

void KernelBackend::QueueEvents() {
  const std::lock_guard lock(m_queueMutex);
  std::vector<NftBatch> batches;
  m_events.Drain(batches, m_queueLost);
  m_queue.insert(m_queue.end(), batches.begin(), batches.end());
}

bool KernelBackend::TakeForeign(std::string& who, bool& own, bool& lost, bool* elsewhere) {
  QueueEvents();
  std::deque<NftBatch> batches;
  {
    const std::lock_guard lock(m_queueMutex);
    batches.swap(m_queue);
    lost = std::exchange(m_queueLost, false);
  }
  if (lost) m_ownGenerations.clear();
  bool foreign = false;
  for (const NftBatch& b : batches) {
    if (elsewhere && b.chainsElsewhere) *elsewhere = true;
    if (!b.touchesOurs) continue;
    if (m_ownGenerations.erase(b.generation)) {
      own = true;
      continue;
    }
    if (!foreign) who = b.process;
    foreign = true;
    // A shape learnt from a listing that may already hold this change is
    // not the daemon's.
    if (m_shapeKnown && m_shapeFrom && b.generation <= *m_shapeFrom) {
      m_shapeKnown = false;
      m_seenGeneration.reset();
    }
  }
  return foreign;
}

void KernelBackend::React() {
  std::unique_lock lock(m_mutex);
  std::string who;
  bool own = false, lost = false, elsewhere = false;
  const bool foreign = TakeForeign(who, own, lost, &elsewhere);
  if (elsewhere || lost) ReviewOtherFilters();
  if (foreign || lost) {
    if (lost) who = "someone (change events were lost)";
    if (const BackendResult r = Sync(true, true, who); !r.ok()) LogLine("watcher: " + r.message);
    return;
  }
  if (own && !m_shapeKnown) LearnUnlocked(lock);
}

void KernelBackend::ReviewOtherFilters() {
  json chains;
  std::string error;
  if (!m_nft.ListChains(chains, error)) {
    LogLine("cannot list the other tables' chains: " + error);
    return;
  }
  std::vector<OtherFilter> now = OtherFiltersOf(chains);
  if (m_otherFilters && *m_otherFilters == now) return;
  // Their verdicts count as well as the daemon's: a drop there drops what
  // the daemon's rules accept.
  for (const OtherFilter& f : now)
    LogLine("another table also filters this gateway's packets: " + DescribeFilter(f));
  if (now.empty() && m_otherFilters)
    LogLine("no other table filters this gateway's packets any more");
  m_otherFilters = std::move(now);
}

BackendResult KernelBackend::OtherFilters(std::vector<OtherFilter>& out) {
  const std::lock_guard lock(m_mutex);
  out = m_otherFilters.value_or(std::vector<OtherFilter>{});
  return BackendResult::Ok();
}

void KernelBackend::Learn() {
  Listing l;
  std::string error;
  if (!List(l, error)) {
    LogLine("watcher: cannot list the table: " + error);
    return;
  }
  LearnFrom(l);
}

void KernelBackend::LearnUnlocked(std::unique_lock<std::mutex>& lock) {
  Listing l;
  std::string error;
  lock.unlock();
  const bool listed = List(l, error, m_watchNft, m_watchGeneration);
  lock.lock();
  if (!listed) {
    LogLine("watcher: cannot list the table: " + error);
    return;
  }
  // A transaction since (the daemon's or anyone's) brings its own events,
  // and with them another look; so does a request that learnt the shape.
  if (m_shapeKnown || !l.generation || m_generation.Read() != l.generation) return;
  LearnFrom(l);
}

void KernelBackend::LearnFrom(Listing& l) {
  // Every transaction the listing shows has sent its events by now: they
  // are judged before the listing is believed.
  std::string who;
  bool own = false, lost = false;
  const bool foreign = TakeForeign(who, own, lost) || lost;
  if (foreign || !l.present || !l.decoded || !l.generation ||
      !SameEntries(l.table.State(), m_state)) {
    if (const BackendResult r = Sync(true, true, foreign ? who : ""); !r.ok())
      LogLine("watcher: " + r.message);
    return;
  }
  // Events of a transaction the listing holds may still be on their way.
  Adopt(std::move(l.table), l.generation, true, l.generation);
}

BackendResult KernelBackend::ReadChain(ChainId chain, ChainState& out) {
  const std::lock_guard lock(m_mutex);
  if (ReadCounters(chain)) {
    out = At(m_state, chain);
    return BackendResult::Ok();
  }
  BackendResult r = Sync();
  if (r.ok()) out = At(m_state, chain);
  return r;
}

bool KernelBackend::ReadCounters(ChainId chain) {
  // The kernel holds exactly what the daemon believes (its own transactions
  // alone since it last saw exactly its table): only the counters can have
  // moved, and one dump of the chain's own rules gives them, with the
  // handles of rules the daemon added since. Anything else lists all.
  const auto before = m_generation.Read();
  if (!before || !m_seenGeneration || *before != *m_seenGeneration) return false;
  KernelChain& known = m_table.chains[ChainCode(chain)];
  ChainState& state = At(m_state, chain);
  if (known.handles.size() != state.rules.size() || known.state.rules.size() != state.rules.size())
    return false;
  std::vector<RuleCounter> live;
  std::string error;
  if (!m_counters.Read(nft::kTable, nft::RulesChain(ChainCode(chain)), live, error)) return false;
  if (live.size() != known.handles.size() || m_generation.Read() != before) return false;
  for (size_t i = 0; i < live.size(); ++i) {
    if (known.handles[i] != kUnknownHandle && live[i].handle != known.handles[i]) return false;
    const std::optional<RuleEntry> listed = nft::EntryFromComment(live[i].comment);
    if (!listed || !SameRule(*listed, state.rules[i])) return false;
  }
  for (size_t i = 0; i < live.size(); ++i) {
    known.handles[i] = live[i].handle;
    // Low 32 bits: what the client's record holds.
    for (RuleEntry* e : {&known.state.rules[i], &state.rules[i]}) {
      e->packetCount = static_cast<uint32_t>(live[i].packets);
      e->byteCount = static_cast<uint32_t>(live[i].bytes);
    }
  }
  return true;
}

BackendResult KernelBackend::Snapshot(FirewallState& out) {
  const std::lock_guard lock(m_mutex);
  // What a transaction begins from: the rules, not the newest counters.
  BackendResult r = Sync(false);
  if (r.ok()) out = m_state;
  return r;
}

BackendResult KernelBackend::SnapshotToSave(FirewallState& out, std::string& ruleset) {
  const std::lock_guard lock(m_mutex);
  // Only a table whose every chain and rule is the daemon's is saved, listed
  // at the very generation it was checked at.
  std::string listing, error;
  bool saved = false;
  for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
    if (!m_shapeKnown) Learn();
    BackendResult r = Sync(true, true);
    if (!r.ok()) return r;
    if (!m_shapeKnown || !m_seenGeneration) continue;
    std::string listing6;
    if (!m_nft.ListTableText(listing, error) ||
        (m_settings.ipv6 && !m_nft.ListTableText(listing6, error, "ip6")))
      return SystemError("cannot list the table: " + error);
    if (m_settings.ipv6)
      listing += "table ip6 " + std::string(nft::kTable) + "\ndelete table ip6 " + nft::kTable +
                 "\n" + listing6;
    saved = m_generation.Read() == m_seenGeneration;
  }
  if (!saved) return SystemError("the table kept changing while it was saved");
  out = m_state;
  BackendResult r = BackendResult::Ok();
  // Loaded with nft -f, as one transaction: the tables are replaced,
  // whether they were there or not.
  ruleset = "#!/usr/sbin/nft -f\n# corvaned's firewall, as last saved by a client.\n"
            "table ip " + std::string(nft::kTable) + "\ndelete table ip " + nft::kTable + "\n" +
            listing;
  return r;
}

BackendResult KernelBackend::Masquerading(std::vector<MasqEntry>& out) {
  std::string error;
  if (!m_conntrack.ListMasqueraded(out, error)) return SystemError(error);
  return BackendResult::Ok();
}

namespace {
bool AppendsOnly(const std::vector<FirewallOp>& ops) {
  for (const FirewallOp& op : ops)
    if (op.kind != FirewallOp::Kind::kAppendRule) return false;
  return true;
}
}  // namespace

bool KernelBackend::NeedsHandle(const std::vector<FirewallOp>& ops) const {
  for (const FirewallOp& op : ops) {
    if (op.kind != FirewallOp::Kind::kDeleteRule) continue;
    const auto& handles = m_table.chains[ChainCode(op.chain)].handles;
    if (op.position >= 1 && op.position <= handles.size() && handles[op.position - 1] == kUnknownHandle)
      return true;
  }
  return false;
}

bool KernelBackend::NeedsLiveCounters(const std::vector<FirewallOp>& ops) {
  if (AppendsOnly(ops) || (ops.size() == 1 && ops[0].kind == FirewallOp::Kind::kDeleteRule))
    return false;
  // A chain whose rules are rebuilt without being emptied first adds its
  // existing rules again, seeded with their counters.
  std::array<bool, 3> cleared{};
  for (const FirewallOp& op : ops) {
    const uint16_t c = ChainCode(op.chain);
    if (op.kind == FirewallOp::Kind::kClearChain) cleared[c] = true;
    if ((op.kind == FirewallOp::Kind::kAppendRule || op.kind == FirewallOp::Kind::kDeleteRule) &&
        !cleared[c])
      return true;
  }
  return false;
}

void KernelBackend::ChangeBatch(NftTransaction& t, const std::vector<FirewallOp>& ops,
                                const FirewallState& after) const {
  using Kind = FirewallOp::Kind;
  if (AppendsOnly(ops)) {
    for (const FirewallOp& op : ops) nft::AddEntry(t, ChainCode(op.chain), op.rule);
    return;
  }
  if (ops.size() == 1 && ops[0].kind == Kind::kDeleteRule) {
    const uint16_t c = ChainCode(ops[0].chain);
    nft::DeleteRule(t, c, m_table.chains[c].handles[ops[0].position - 1]);
    return;
  }
  std::array<bool, 3> rulesTouched{}, policyTouched{};
  for (const FirewallOp& op : ops)
    (op.kind == Kind::kSetPolicy ? policyTouched : rulesTouched)[ChainCode(op.chain)] = true;
  for (uint16_t c : chain::kOrder) {
    if (rulesTouched[c] || policyTouched[c]) nft::RebuildChain(t, c, after[c], rulesTouched[c]);
    if (policyTouched[c] && m_settings.ipv6) nft::RebuildIp6Chain(t, c, after[c].policy);
  }
}

BackendResult KernelBackend::CommitOps(const std::vector<FirewallOp>& ops) {
  const std::lock_guard lock(m_mutex);
  // Listed only where existing rules are added again (their live counters)
  // or a rule is deleted whose handle the daemon has not seen yet.
  if (BackendResult r = Sync(NeedsLiveCounters(ops) || NeedsHandle(ops)); !r.ok()) return r;
  // Replayed on the live state, each op checked here, the one check that
  // counts: this is the last stop before the kernel.
  FirewallState after = m_state;
  for (const FirewallOp& op : ops) {
    BackendResult r = CheckOp(*this, op);
    size_t count = 0;
    if (r.ok()) r = ApplyOp(after, op, count);
    if (!r.ok()) return r;
  }
  if (ops.empty()) return BackendResult::Ok();
  m_previous.reset();  // a new commit confirms the one before it
  std::string error;
  if (!m_settings.previousPath.empty() &&
      !WriteFileAtomically(m_settings.previousPath, EncodePrevious(m_state), 0600, error))
    return SystemError("cannot keep the previous firewall: " + error);
  // Without echoing the added rules back: their handles are learnt at the
  // next listing.
  bool pure = false;
  NftTransaction change;
  ChangeBatch(change, ops, after);
  if (!RunOwn(change, error, pure)) {
    ForgetPrevious();
    return SystemError("the kernel refused the change: " + error);
  }
  m_previous = m_state;
  Follow(ops, after);
  // Without a watcher the shape is learnt now; the watcher learns it once
  // the transaction's events come.
  if (!m_watcher.joinable()) return Sync(true, true);
  return BackendResult::Ok();
}

void KernelBackend::Follow(const std::vector<FirewallOp>& ops, const FirewallState& after) {
  const bool delete1 = ops.size() == 1 && ops[0].kind == FirewallOp::Kind::kDeleteRule;
  const bool appends = AppendsOnly(ops);
  std::array<bool, 3> rebuilt{};  // as ChangeBatch rebuilds: every rule anew
  for (const FirewallOp& op : ops)
    if (!appends && !delete1 && op.kind != FirewallOp::Kind::kSetPolicy) rebuilt[ChainCode(op.chain)] = true;
  for (const uint16_t c : chain::kOrder) {
    KernelChain& chain = m_table.chains[c];
    if (delete1 && ChainCode(ops[0].chain) == c)
      chain.handles.erase(chain.handles.begin() + static_cast<std::ptrdiff_t>(ops[0].position - 1));
    if (rebuilt[c]) chain.handles.clear();
    chain.state = after[c];
    chain.handles.resize(chain.state.rules.size(), kUnknownHandle);
  }
  m_state = m_table.State();
  // The kernel holds exactly what the daemon now believes when RunOwn found
  // its transaction pure (m_seenGeneration); the shape is learnt next.
  m_shapeKnown = false;
}

BackendResult KernelBackend::Confirm() {
  const std::lock_guard lock(m_mutex);
  ForgetPrevious();
  return BackendResult::Ok();
}

BackendResult KernelBackend::Revert() {
  const std::lock_guard lock(m_mutex);
  if (!m_previous) return BackendResult::Ok();
  BackendResult r = Install(*m_previous);
  if (r.ok()) ForgetPrevious();
  return r;
}

void KernelBackend::ForgetPrevious() {
  m_previous.reset();
  if (!m_settings.previousPath.empty()) unlink(m_settings.previousPath.c_str());
}
}  // namespace corvaned
