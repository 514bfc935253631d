/*
 * Keeps the user's name and password and logs in with them through the document's link. A failed
 * login leaves m_bIdentified set, so the next Identify sends the same pair again unless
 * AskIdentity is called first.
 */
#include "link/CIdentityDlg.h"

#include "link/CFirewallLink.h"
#include "model/HostDocument.h"

CIdentityDlg::~CIdentityDlg() { m_strPassword.assign(m_strPassword.size(), '\0'); }

bool CIdentityDlg::AskIdentity() {
  std::string user = m_strUser;
  std::string password = m_strPassword;
  const bool confirmed = m_pPrompt && m_pPrompt->AskIdentity(user, password);
  if (confirmed) {
    m_strUser = user.substr(0, kMaxUser);
    m_strPassword = password.substr(0, kMaxPassword);
  }
  // Wiped before the return below, so a cancelled dialog leaves no copy here either.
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
