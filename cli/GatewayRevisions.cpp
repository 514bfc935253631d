/*
 * Runs the exchanges that need a gateway's live firewall or its kept revisions over one
 * GatewaySession. Opened logs in at the first request and remembers the outcome; OpenedWithHistory
 * adds the check that the link offers history. A list or revision that breaks off ends in
 * ConnectionLost, after which further requests fail instead of connecting again.
 */
#include "cli/GatewayRevisions.h"

#include "cli/CommandContext.h"
#include "cli/Operands.h"
#include "link/RevisionRequests.h"

GatewayRevisions::GatewayRevisions(CommandContext& ctx, const std::string& host,
                                   const Identity& id)
    : m_ctx(ctx), m_host(host), m_session(host, id, ctx.Session()) {}

void GatewayRevisions::Note(const std::string& why) const { m_ctx.err << m_host << ": " << why << '\n'; }

bool GatewayRevisions::Opened() {
  // m_tried is set before the attempt, so a failed login is not repeated by the next request.
  if (!m_tried) {
    m_tried = true;
    m_open = m_session.Open();
  }
  return m_open && m_session.Connected();
}

bool GatewayRevisions::OpenedWithHistory() {
  if (!Opened()) return false;
  if (m_session.Link().OffersHistory()) return true;
  Note("the gateway keeps no revisions");
  return false;
}

bool GatewayRevisions::Live(FirewallState& out) {
  if (!Opened() || !m_session.Data().DownloadAll()) return false;
  out = m_session.Data().State();
  return true;
}

bool GatewayRevisions::List(std::vector<RevisionInfo>& out) {
  if (!OpenedWithHistory()) return false;
  if (ListRevisions(m_session.Link(), out) == RevisionOutcome::kDone) return true;
  Note("the list of revisions did not arrive whole");
  m_session.ConnectionLost();
  return false;
}

bool GatewayRevisions::Fetch(uint32_t number, RevisionInfo& info, FirewallState& out) {
  if (!OpenedWithHistory()) return false;
  switch (FetchRevision(m_session.Link(), number, info, out)) {
    case RevisionOutcome::kDone: return true;
    // An unknown number is a complete answer, so the session stays usable; a broken reply drops
    // it.
    case RevisionOutcome::kUnknown: Note("no revision " + std::to_string(number) + " is kept"); break;
    case RevisionOutcome::kFailed:
      Note("revision " + std::to_string(number) + " did not arrive whole");
      m_session.ConnectionLost();
      break;
  }
  return false;
}

bool GatewayRevisions::Previous(uint32_t number, uint32_t& previous) {
  std::vector<RevisionInfo> kept;
  if (!List(kept)) return false;
  // Walks from the newest end, so std::next is the older neighbour: with 3, 5 and 6 kept, 5 gives
  // 3, and 3 itself gives false.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->number != number) continue;
    if (std::next(it) != kept.rend()) {
      previous = std::next(it)->number;
      return true;
    }
    Note("no revision before " + std::to_string(number) + " is kept");
    return false;
  }
  Note("no revision " + std::to_string(number) + " is kept");
  return false;
}

// True as well when no session was opened or it is already gone, since there is nothing left to
// end.
bool GatewayRevisions::Close() { return !m_open || !m_session.Connected() || m_session.Close(); }

std::optional<uint32_t> ParseRevisionNumber(const std::string& text) {
  const std::optional<unsigned> n = ParseRuleNumber(text);
  if (!n || *n == 0) return std::nullopt;
  return static_cast<uint32_t>(*n);
}
