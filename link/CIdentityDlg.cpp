/*
 * Asks for a user name and password, keeps them for later logins and logs in through the
 * document's link. Identify prompts only while no identity is held, so after a refused login the
 * next call tries the same identity again without asking.
 */
#include "link/CIdentityDlg.h"

#include "app/Messages.h"
#include "base/Utf8.h"
#include "link/CFirewallLink.h"
#include "model/HostDocument.h"

CIdentityDlg::~CIdentityDlg() { m_strPassword.assign(m_strPassword.size(), '\0'); }

bool CIdentityDlg::AskIdentity() {
  // The prompt edits copies, so Cancel or a name that is too long leaves the stored identity as it
  // was.
  std::string user = m_strUser;
  std::string password = m_strPassword;
  bool confirmed = m_pPrompt && m_pPrompt->AskIdentity(user, password);
  if (confirmed && Utf8Length(user) > kMaxUser) {
    // Cut, it would be someone else's name: say so and identify nobody.
    ReportError(msg::kTooManyChars, std::to_string(kMaxUser));
    confirmed = false;
  }
  if (confirmed) {
    m_strUser = user;
    // Never half a character.
    m_strPassword = Utf8Prefix(password, kMaxPassword);
  }
  password.assign(password.size(), '\0');
  if (!confirmed) return false;
  m_bIdentified = !m_strUser.empty();
  return m_bIdentified;
}

bool CIdentityDlg::Identify() {
  if (!m_bIdentified && !AskIdentity()) return false;
  CFirewallLink* link = m_pDoc ? m_pDoc->GetLink() : nullptr;
  m_bLoggedIn = link && link->Login(m_strUser, m_strPassword);
  return m_bLoggedIn;
}
