// A gateway's firewall and revisions for corvane-cli, over one session
// opened at the first need: diff, history and revert share it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/GatewaySession.h"
#include "proto/FirewallState.h"
#include "proto/RevisionInfo.h"

class CommandContext;

class GatewayRevisions {
 public:
  GatewayRevisions(CommandContext& ctx, const std::string& host, const Identity& id);

  // Each false after saying why on standard error.
  bool Live(FirewallState& out);
  bool List(std::vector<RevisionInfo>& out);
  bool Fetch(uint32_t number, RevisionInfo& info, FirewallState& out);
  // The revision before `number` among those kept; false (said) when none is.
  bool Previous(uint32_t number, uint32_t& previous);
  // Ends the session politely; false when that failed.
  bool Close();

  GatewaySession& Session() { return m_session; }
  const std::string& Host() const { return m_host; }
  // Says what failed on standard error: "HOST: why".
  void Note(const std::string& why) const;

 private:
  bool Opened();           // the session, logged in
  bool OpenedWithHistory();  // and the gateway keeps revisions

  CommandContext& m_ctx;
  const std::string m_host;
  GatewaySession m_session;
  bool m_tried = false;
  bool m_open = false;
};

// A revision number as typed: decimal, from 1.
std::optional<uint32_t> ParseRevisionNumber(const std::string& text);
