// The link's side of the extension our daemon offers (proto/Capability.h):
// runs of requests written ahead of their answers, and streamed listings.
#include "link/CFirewallLink.h"

#include "proto/Capability.h"
#include "link/PendingWrites.h"
#include "proto/RuleEntry.h"

namespace {
bool AwaitsAck(uint8_t k) { return k == kind::kAddRule || k == kind::kDeleteRule; }

// Appends the packet of req, marked as written ahead.
void Queue(const Request& req, std::vector<uint8_t>& out) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodeRequest(req, buf, capability::kWrittenAhead);
  out.insert(out.end(), buf, buf + n);
}
}  // namespace

CFirewallLink::MarksProbe::MarksProbe(CFirewallLink& link, uint8_t k, uint8_t arg)
    : m_link(link) {
  auto req = MakeRequest(k, arg, 0);
  const bool asking = link.Extended();
  if (asking) req->reserved = capability::kStreamListing;
  if (k == kind::kListChain && !link.m_listedAhead.empty() && link.m_listedAhead.front() == arg)
    link.m_listedAhead.pop_front();  // asked for already
  else
    link.SendRequest(*req);
  // A streamed listing marks every packet, a lock-step peer none.
  link.m_marks = asking ? Marks::kProbe : Marks::kNone;
}

void CFirewallLink::ListAhead(std::span<const uint16_t> chains) {
  if (!ExtensionProven() || !m_transport || m_pending || !m_listedAhead.empty()) return;
  std::vector<uint8_t> bytes;
  for (uint16_t c : chains) {
    auto req = MakeRequest(kind::kListChain, static_cast<uint8_t>(c), 0);
    req->reserved = capability::kStreamListing;
    uint8_t buf[packet::kSendBuffer];
    bytes.insert(bytes.end(), buf, buf + EncodeRequest(*req, buf));
    m_listedAhead.push_back(c);
  }
  SendAll(*m_transport, bytes.data(), bytes.size());
}

void CFirewallLink::SendListAck(uint8_t k, bool streaming) {
  if (!streaming) SendAck(k);
}

bool CFirewallLink::TransactAll(std::vector<std::unique_ptr<Request>> run) {
  // The run is one change: committed by its last request, and its token
  // comes with that one's reply.
  if (m_tokens) run.push_back(MakeRequest(capability::kEndChange, 0, 0));
  size_t next = 0;
  bool ok = true;
  if (Extended() && !ExtensionProven() && !run.empty() && run[0]) {
    // Nothing is written ahead before an answer came marked: the first
    // request goes alone and asks for marked answers.
    m_marks = Marks::kProbe;
    ok = Transact(std::move(run[next++]));
    m_marks = Marks::kNone;
  }
  PendingWrites ahead;
  // The room of the last run serves this one (a whole upload's is some 70 KiB).
  ahead.bytes.swap(m_aheadRoom);
  ahead.bytes.clear();
  if (ok && ExtensionProven() && m_socket >= 0) {
    std::vector<uint8_t> ack;  // the same packet after every kind 3 or 4
    Queue(*MakeRequest(kind::kAck, 0, 0), ack);
    ahead.bytes.reserve((run.size() - next) * (packet::kMinimum + RuleEntry::kWireSize + ack.size()));
    for (size_t i = next; i < run.size() && run[i]; ++i) {
      Queue(*run[i], ahead.bytes);
      if (AwaitsAck(run[i]->kind)) ahead.bytes.insert(ahead.bytes.end(), ack.begin(), ack.end());
    }
    // Transact then reads and checks each answer while the waits write the
    // rest; its own sends are skipped.
    m_pending = &ahead;
    m_marks = Marks::kRequired;
  }
  for (; ok && next < run.size(); ++next) ok = Transact(std::move(run[next]));
  m_pending = nullptr;
  m_marks = Marks::kNone;
  m_aheadRoom.swap(ahead.bytes);
  return ok;
}
