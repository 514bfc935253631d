#include "server/kernel/KernelBackend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
      if (r.ok()) LogLine("installed the saved firewall in table ip " + std::string(nft::kTable));
    }
  }
  if (!r.ok()) {
    error = r.message;
    return nullptr;
  }
  WarnWhenForwardingIsOff(b->m_state);
  return b;
}

BackendResult KernelBackend::Reread() {
  const auto generation = m_generation.Read();
  json listing;
  bool present = false;
  std::string error;
  if (!m_nft.ListTable(listing, present, error)) return SystemError("cannot list the table: " + error);
  if (!present) return SystemError("the table vanished from the kernel");
  KernelTable table;
  if (!DecodeTable(listing, table, error)) return SystemError(error);
  Adopt(std::move(table), generation);
  return BackendResult::Ok();
}

void KernelBackend::Adopt(KernelTable table, std::optional<uint32_t> generation) {
  m_table = std::move(table);
  m_state = m_table.State();
  m_seenGeneration = generation;
  m_shapeKnown = true;
}

BackendResult KernelBackend::Install(const FirewallState& state) {
  // Whatever the source (state file, kept previous firewall, adopted table),
  // nothing is installed that would match other than the entry says.
  for (const ChainId c : kAllChains) {
    const ChainState& chainState = At(state, c);
    BackendResult r = CheckPolicy(c, chainState.policy);
    for (size_t i = 0; r.ok() && i < chainState.rules.size(); ++i) {
      r = CheckRule(c, chainState.rules[i]);
      if (!r.ok()) r.message = "rule " + std::to_string(i + 1) + ": " + r.message;
    }
    if (!r.ok()) return SystemError("the " + ChainName(ChainCode(c)) + " chain cannot be installed: " + r.message);
  }
  std::string error;
  if (!m_nft.Run(nft::ReplaceTable(state), error))
    return SystemError("the kernel refused the firewall: " + error);
  return Reread();
}

namespace {
bool SameEntries(const FirewallState& a, const FirewallState& b) {
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].policy != b[c].policy || a[c].rules.size() != b[c].rules.size()) return false;
    for (size_t i = 0; i < a[c].rules.size(); ++i) {
      RuleEntry x = a[c].rules[i], y = b[c].rules[i];
      x.packetCount = y.packetCount = 0;
      x.byteCount = y.byteCount = 0;
      if (!(x == y)) return false;
    }
  }
  return true;
}
}  // namespace

BackendResult KernelBackend::Sync(bool needLive) {
  const auto generation = m_generation.Read();
  if (!needLive && generation && m_seenGeneration && *generation == *m_seenGeneration)
    return BackendResult::Ok();
  json listing;
  bool present = false;
  std::string error;
  if (!m_nft.ListTable(listing, present, error)) return SystemError("cannot list the table: " + error);
  KernelTable table;
  std::string why;
  if (!present)
    why = "is gone from the kernel";
  else if (!DecodeTable(listing, table, why))
    why = "was changed outside corvaned (" + why + ")";
  else if (m_shapeKnown ? table.shape != m_table.shape : !SameEntries(table.State(), m_state))
    why = "was changed outside corvaned";
  if (why.empty()) {
    Adopt(std::move(table), generation);
    return BackendResult::Ok();
  }
  LogLine("table ip " + std::string(nft::kTable) + " " + why + "; applying corvaned's firewall again");
  return Install(m_state);
}

BackendResult KernelBackend::ReadChain(ChainId chain, ChainState& out) {
  const std::lock_guard lock(m_mutex);
  BackendResult r = Sync();
  if (r.ok()) out = At(m_state, chain);
  return r;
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
  BackendResult r = Sync();
  if (!r.ok()) return r;
  std::string listing, error;
  if (!m_nft.ListTableText(listing, error)) return SystemError("cannot list the table: " + error);
  out = m_state;
  // Loaded with nft -f, as one transaction: the table is replaced, whether
  // it was there or not.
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

BackendResult KernelBackend::CheckRule(ChainId chain, const RuleEntry& rule) {
  if (auto why = KernelUnsupportedReason(ChainCode(chain), rule))
    return BackendResult::Fail(BackendStatus::kUnsupported, *why);
  return BackendResult::Ok();
}

BackendResult KernelBackend::CheckPolicy(ChainId chain, uint16_t policy) {
  if (auto why = KernelPolicyUnsupportedReason(ChainCode(chain), policy))
    return BackendResult::Fail(BackendStatus::kUnsupported, *why);
  return BackendResult::Ok();
}

BackendResult KernelBackend::ValidateRule(ChainId chain, const RuleEntry& rule) const {
  return CheckRule(chain, rule);
}

BackendResult KernelBackend::ValidatePolicy(ChainId chain, uint16_t policy) const {
  return CheckPolicy(chain, policy);
}

namespace {
bool AppendsOnly(const FirewallTransaction& t) {
  for (const FirewallOp& op : t.Ops())
    if (op.kind != FirewallOp::Kind::kAppendRule) return false;
  return true;
}
}  // namespace

bool KernelBackend::NeedsHandle(const FirewallTransaction& t) const {
  for (const FirewallOp& op : t.Ops()) {
    if (op.kind != FirewallOp::Kind::kDeleteRule) continue;
    const auto& handles = m_table.chains[ChainCode(op.chain)].handles;
    if (op.position >= 1 && op.position <= handles.size() && handles[op.position - 1] == kUnknownHandle)
      return true;
  }
  return false;
}

bool KernelBackend::NeedsLiveCounters(const FirewallTransaction& t) {
  if (AppendsOnly(t) || (t.Ops().size() == 1 && t.Ops()[0].kind == FirewallOp::Kind::kDeleteRule))
    return false;
  // A chain whose rules are rebuilt without being emptied first adds its
  // existing rules again, seeded with their counters.
  std::array<bool, 3> cleared{};
  for (const FirewallOp& op : t.Ops()) {
    const uint16_t c = ChainCode(op.chain);
    if (op.kind == FirewallOp::Kind::kClearChain) cleared[c] = true;
    if ((op.kind == FirewallOp::Kind::kAppendRule || op.kind == FirewallOp::Kind::kDeleteRule) &&
        !cleared[c])
      return true;
  }
  return false;
}

json KernelBackend::ChangeBatch(const FirewallTransaction& t, const FirewallState& after) const {
  using Kind = FirewallOp::Kind;
  const auto& ops = t.Ops();
  json batch = nft::Batch();
  if (AppendsOnly(t)) {
    for (const FirewallOp& op : ops)
      batch["nftables"].push_back(nft::AddEntryCommand(ChainCode(op.chain), op.rule));
    return batch;
  }
  if (ops.size() == 1 && ops[0].kind == Kind::kDeleteRule) {
    const uint16_t c = ChainCode(ops[0].chain);
    batch["nftables"].push_back(nft::DeleteRuleCommand(c, m_table.chains[c].handles[ops[0].position - 1]));
    return batch;
  }
  std::array<bool, 3> rulesTouched{}, policyTouched{};
  for (const FirewallOp& op : ops)
    (op.kind == Kind::kSetPolicy ? policyTouched : rulesTouched)[ChainCode(op.chain)] = true;
  for (uint16_t c : chain::kOrder)
    if (rulesTouched[c] || policyTouched[c])
      nft::RebuildChain(batch, c, after[c], rulesTouched[c]);
  return batch;
}

BackendResult KernelBackend::Commit(const FirewallTransaction& t) {
  const std::lock_guard lock(m_mutex);
  // Listed only where existing rules are added again (their live counters)
  // or a rule is deleted whose handle the daemon has not seen yet.
  if (BackendResult r = Sync(NeedsLiveCounters(t) || NeedsHandle(t)); !r.ok()) return r;
  const auto generationBefore = m_seenGeneration;
  // Replayed on the live state, each op checked again: this is the last
  // stop before the kernel.
  FirewallState after = m_state;
  for (const FirewallOp& op : t.Ops()) {
    BackendResult r = op.kind == FirewallOp::Kind::kAppendRule ? ValidateRule(op.chain, op.rule)
                      : op.kind == FirewallOp::Kind::kSetPolicy
                          ? ValidatePolicy(op.chain, op.policy)
                          : BackendResult::Ok();
    size_t count = 0;
    if (r.ok()) r = ApplyOp(after, op, count);
    if (!r.ok()) return r;
  }
  if (t.Ops().empty()) return BackendResult::Ok();
  m_previous.reset();  // a new commit confirms the one before it
  std::string error;
  if (!m_settings.previousPath.empty() &&
      !WriteFileAtomically(m_settings.previousPath, EncodePrevious(m_state), 0600, error))
    return SystemError("cannot keep the previous firewall: " + error);
  // Without echoing the added rules back: that would cost libnftables a
  // listing of the whole table. Their handles are learnt at the next listing.
  if (!m_nft.Run(ChangeBatch(t, after), error)) {
    ForgetPrevious();
    return SystemError("the kernel refused the change: " + error);
  }
  m_previous = m_state;
  Follow(t, after, generationBefore);
  return BackendResult::Ok();
}

void KernelBackend::Follow(const FirewallTransaction& t, const FirewallState& after,
                           std::optional<uint32_t> generationBefore) {
  const bool delete1 = t.Ops().size() == 1 && t.Ops()[0].kind == FirewallOp::Kind::kDeleteRule;
  const bool appends = AppendsOnly(t);
  std::array<bool, 3> rebuilt{};  // as ChangeBatch rebuilds: every rule anew
  for (const FirewallOp& op : t.Ops())
    if (!appends && !delete1 && op.kind != FirewallOp::Kind::kSetPolicy) rebuilt[ChainCode(op.chain)] = true;
  for (const uint16_t c : chain::kOrder) {
    KernelChain& chain = m_table.chains[c];
    if (delete1 && ChainCode(t.Ops()[0].chain) == c)
      chain.handles.erase(chain.handles.begin() + static_cast<std::ptrdiff_t>(t.Ops()[0].position - 1));
    if (rebuilt[c]) chain.handles.clear();
    chain.state = after[c];
    chain.handles.resize(chain.state.rules.size(), kUnknownHandle);
  }
  m_state = m_table.State();
  m_shapeKnown = false;
  // Ours was the only transaction since the last look: the kernel holds
  // exactly what the daemon now believes. Otherwise the next read lists it.
  const auto now = m_generation.Read();
  const bool onlyOurs = now && generationBefore && *now == *generationBefore + 1;
  m_seenGeneration = onlyOurs ? now : std::nullopt;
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
