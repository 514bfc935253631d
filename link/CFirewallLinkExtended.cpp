// The link's side of the extension our daemon offers (proto/Capability.h):
// runs of requests written ahead of their answers, and streamed listings.
#include "link/CFirewallLink.h"

#include "proto/Capability.h"
#include "link/PendingWrites.h"

namespace {
bool AwaitsAck(uint8_t k) { return k == kind::kAddRule || k == kind::kDeleteRule; }

// Appends the packet of req, marked as written ahead.
void Queue(Request req, std::vector<uint8_t>& out) {
  uint8_t buf[packet::kSendBuffer];
  req.reserved |= capability::kWrittenAhead;
  const size_t n = EncodeRequest(req, buf);
  out.insert(out.end(), buf, buf + n);
}
}  // namespace

std::unique_ptr<Request> CFirewallLink::ListRequest(uint8_t k, uint8_t arg) const {
  auto req = MakeRequest(k, arg, 0);
  if (Extended()) req->reserved = capability::kStreamListing;
  return req;
}

void CFirewallLink::SendListAck(uint8_t k, bool streaming) {
  if (!streaming) SendAck(k);
}

bool CFirewallLink::TransactAll(std::vector<std::unique_ptr<Request>> run) {
  PendingWrites ahead;
  if (Extended() && m_socket >= 0) {
    for (const auto& req : run) {
      if (!req) break;
      Queue(*req, ahead.bytes);
      if (AwaitsAck(req->kind)) Queue(*MakeRequest(kind::kAck, 0, 0), ahead.bytes);
    }
    // Transact then reads and checks each answer while the waits write the
    // rest; its own sends are skipped.
    m_pending = &ahead;
  }
  bool ok = true;
  for (auto& req : run)
    if (!(ok = Transact(std::move(req)))) break;
  m_pending = nullptr;
  return ok;
}
