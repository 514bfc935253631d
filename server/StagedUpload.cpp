/*
 * Keeps a session's firewall changes in one transaction until they are committed or dropped.
 * BeginWhole, or BeginChain in the header, opens it; Continues tells whether the next request
 * still belongs to the sequence, and PolicySet when a whole upload is complete. Discard resets all
 * four fields together, so nothing carries over into the next sequence.
 */
#include "server/StagedUpload.h"

#include "base/CountText.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"

namespace corvaned {
bool StagedUpload::Continues(uint8_t kind, ChainId chain) const {
  if (!Active()) return false;
  if (kind == kind::kAddRule) return m_chain == chain;
  return m_whole && (kind == kind::kBeginChain || kind == kind::kSetPolicy);
}

void StagedUpload::BeginWhole(FirewallTransaction t) {
  m_transaction.emplace(std::move(t));
  // An upload mostly brings about as many rules as it replaces.
  size_t rules = 0;
  for (const ChainState& c : m_transaction->Before()) rules += c.rules.size();
  // Two more places per chain, for its clear and its policy: 12 rules in three chains reserve 18.
  m_transaction->Reserve(rules + 2 * m_transaction->Before().size());
  m_chain.reset();
  m_whole = true;
  m_policiesSet = 0;
}

bool StagedUpload::PolicySet(ChainId chain) {
  // A chain set twice counts once: codes 0 and 2 give 0b101, and code 1 then completes 0b111.
  m_policiesSet |= 1u << ChainCode(chain);
  return m_whole && m_policiesSet == 0b111;
}

std::string StagedUpload::Describe() const {
  if (!Active()) return {};
  std::string text;
  size_t rules = 0;
  bool open = false;  // a chain's rules are being counted
  // Writes the count where a chain's rules end, at its policy, the next clear or the end; the flag
  // prevents a second count.
  const auto close = [&] {
    if (open) text += CountText(rules, "rule");
    open = false;
  };
  for (const FirewallOp& op : m_transaction->Ops()) {
    const std::string chain = ChainName(ChainCode(op.chain));
    switch (op.kind) {
      case FirewallOp::Kind::kClearChain:
        close();
        if (!text.empty()) text += "; ";
        text += m_whole ? chain + " chain " : "the rebuild of the " + chain + " chain: ";
        rules = 0;
        open = true;
        break;
      case FirewallOp::Kind::kAppendRule: ++rules; break;
      case FirewallOp::Kind::kSetPolicy:
        close();
        text += ", policy " + ActionName(op.policy);
        break;
      case FirewallOp::Kind::kDeleteRule: break;
    }
  }
  close();
  return m_whole ? "the whole upload: " + text : text;
}

size_t StagedUpload::Discard() {
  const size_t dropped = Active() ? m_transaction->Ops().size() : 0;
  m_transaction.reset();
  m_chain.reset();
  m_whole = false;
  m_policiesSet = 0;
  return dropped;
}
}  // namespace corvaned
