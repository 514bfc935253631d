/*
 * Ties the link, the connect and login objects and the rule data to one gateway, and answers their
 * prompts from the command line's values instead of asking a user. Open connects and then logs in.
 * Close, ConnectionLost and the destructor all end in Disconnect, where m_bLost decides between a
 * polite goodbye and a plain drop.
 */
#include "cli/GatewaySession.h"

#include "cli/ExitStatus.h"

#include <algorithm>

Identity::~Identity() { std::fill(password.begin(), password.end(), '\0'); }

// Only a reference to the identity is kept, so the caller's Identity must outlive the session.
GatewaySession::GatewaySession(const std::string& host, const Identity& identity,
                               const SessionSettings& settings)
    : m_identity(identity),
      m_strTyped(host),
      m_notes(settings.notes),
      m_connect(this),
      m_identify(this),
      m_data(this) {
  m_link.SetDocument(this);
  m_link.SetWaits(settings.waits);
  m_connect.SetPrompt(this);
  m_identify.SetPrompt(this);
  m_connect.m_strHost = host;
  m_data.SetListBox(&m_listBox);
}

GatewaySession::~GatewaySession() {
  if (Connected()) Disconnect();
}

bool GatewaySession::Open() {
  if (!m_connect.Connect()) {
    // 63000 names the host and the reason itself.
    if (!m_connect.FailureTold())
      NoteFailure(m_connect.LookupFailure().empty() ? m_link.LastFailure()
                                                    : m_connect.LookupFailure());
    return false;
  }
  m_host = m_connect.m_pHost;
  if (!m_identify.Identify()) {
    ConnectionLost();
    return false;
  }
  return true;
}

bool GatewaySession::Close() { return Connected() && Disconnect(); }

int GatewaySession::FailedChangeStatus() {
  switch (m_link.LastVerdict().outcome) {
    // The verdict alone fixes the status, so the result of Close is not used; on kFailed the
    // connection is left for the caller to end.
    case ChangeVerdict::Outcome::kReverted: Close(); return exitstatus::kUndone;
    case ChangeVerdict::Outcome::kRefused: Close(); return exitstatus::kNotMade;
    case ChangeVerdict::Outcome::kKept:
    case ChangeVerdict::Outcome::kFailed: break;
  }
  return exitstatus::kFailed;
}

std::string GatewaySession::HostOfficialName() const {
  return m_host ? m_host->officialName : std::string();
}

void GatewaySession::ConnectionLost() {
  m_bLost = true;
  Disconnect();
  NoteFailure(m_link.LastFailure());
}

// An empty reason prints nothing, so no line appears with a host and no cause.
void GatewaySession::NoteFailure(const std::string& why) {
  if (m_notes && !why.empty()) *m_notes << m_strTyped << ": " << why << '\n';
}

bool GatewaySession::Disconnect() {
  if (!Connected()) return false;
  m_identify.m_bLoggedIn = false;
  m_connect.ClearConnection();
  if (!m_bLost) return m_link.Disconnect();
  m_link.Drop();
  // HostOfficialName reads m_host, so it is emptied only after Drop.
  m_host.reset();
  m_bLost = false;
  return false;
}

// The host is always given on the command line; there is nobody to ask.
bool GatewaySession::AskHost(std::string&) { return false; }

bool GatewaySession::AskIdentity(std::string& user, std::string& password) {
  user = m_identity.user;
  password = m_identity.password;
  return true;
}
