/*
 * Turns the stored or typed host text into an open link for the document. The text is split into
 * host and port, the host goes to the resolver and then, if unknown there, is read as four
 * numbers, and the resulting record is handed to the link. Failure flags kept between calls decide
 * whether the next attempt asks the user again.
 */
#include "link/CConnectDlg.h"

#include <cstdio>

#include "app/Messages.h"
#include "link/CFirewallLink.h"
#include "link/ConnectFailure.h"
#include "link/HostPort.h"
#include "proto/Archive.h"
#include "model/HostDocument.h"

namespace {
// A host record made from a dotted address that the look-up did not know.
std::optional<HostRecord> FromDottedText(const std::string& text) {
  int n[4] = {};
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) != 4)
    return std::nullopt;
  HostRecord host;
  host.officialName = text;
  IPv4 a;
  for (size_t i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(n[i] & 0xFF);
  host.addresses.push_back(a);
  return host;
}
}  // namespace

bool CConnectDlg::Connect() {
  CFirewallLink* link = m_pDoc ? m_pDoc->GetLink() : nullptr;
  if (m_bConnected && link) link->Disconnect();
  m_bConnected = false;
  // After a failed connect the dialog comes back with what was typed, so a
  // mistyped host can be corrected.
  if (m_strHost.empty() || m_bFailed) {
    // Edited in a copy, so a dismissed prompt leaves m_strHost as it was.
    std::string typed = m_strHost;
    if (!m_pPrompt || !m_pPrompt->AskHost(typed)) return false;
    m_strHost = typed.substr(0, kMaxHost);
  }
  m_strLookupFailure.clear();
  m_bFailureTold = false;
  const std::optional<HostPort> typed = SplitHostPort(m_strHost, CFirewallLink::kPort,
                                                      &m_strLookupFailure);
  std::optional<HostRecord> host;
  if (typed) {
    IResolver& resolver = *CurrentToolkit().resolver;
    host = resolver.ByNameFor(typed->host, m_pDoc);
    // A record without addresses counts as not found, so the dotted reading still gets its turn.
    if (!host || host->addresses.empty()) {
      host = FromDottedText(typed->host);
      if (!host) m_strLookupFailure = resolver.LastError();
      if (!host && m_strLookupFailure.empty()) m_strLookupFailure = "the name does not resolve";
    }
  }
  // Set before the outcome is known, so both failure returns below leave it set and the next call
  // prompts again.
  m_bFailed = true;
  if (!host) {
    CurrentToolkit().messages->Show(UnableToConnectText(m_strHost, m_strLookupFailure),
                                    MsgStyle::Ok);
    m_bFailureTold = !m_strLookupFailure.empty();
    return false;
  }
  // Open shows its own message on failure, so only whether it gave the reason is noted here.
  if (!link || !link->Open(*host, typed->port, m_strHost)) {
    m_bFailureTold = link && link->FailureTold();
    return false;
  }
  m_bFailed = false;
  m_pHost = std::move(host);
  m_nPort = typed->port;
  m_bConnected = true;
  return true;
}

void CConnectDlg::ClearConnection() {
  m_pHost.reset();
  m_bConnected = false;
}

void CConnectDlg::Serialize(ArchiveWriter& ar) const { ar.WriteString(m_strHost); }

bool CConnectDlg::Serialize(ArchiveReader& ar) { return ar.ReadString(m_strHost); }
