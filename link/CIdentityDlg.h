// The "Identification" dialog object of a document: user name and password
// for the document's life, in memory only, and the login flag.
#pragma once
#include <cstddef>
#include <string>

class IHostDocument;

// The modal "Identification" window. The Qt dialog implements it; tests fake it.
class IIdentityPrompt {
 public:
  virtual ~IIdentityPrompt() = default;
  // Shows the dialog pre-filled with user and password; true when it ended
  // with OK, the two strings then hold what was typed.
  virtual bool AskIdentity(std::string& user, std::string& password) = 0;
};

class CIdentityDlg {
 public:
  // In characters, not bytes.
  static constexpr size_t kMaxUser = 30;
  static constexpr size_t kMaxPassword = 128;

  explicit CIdentityDlg(IHostDocument* doc) : m_pDoc(doc) {}
  ~CIdentityDlg();  // wipes the password
  void SetPrompt(IIdentityPrompt* prompt) { m_pPrompt = prompt; }

  // Shows the dialog; true when confirmed with a non-empty user name of at
  // most kMaxUser characters (a longer one shows 61720 with the limit).
  bool AskIdentity();
  // Asks first when not identified, then logs in through the document's
  // link; m_bLoggedIn := the result.
  bool Identify();

  bool m_bIdentified = false;
  bool m_bLoggedIn = false;
  IHostDocument* m_pDoc = nullptr;
  std::string m_strPassword;  // never written, logged or shown
  std::string m_strUser;

 private:
  IIdentityPrompt* m_pPrompt = nullptr;
};
