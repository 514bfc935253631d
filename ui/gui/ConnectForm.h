// "Connect to" (template 133) and "Identification" (template 134), the Qt
// windows of the document's connect and identity dialog objects.
#pragma once
#include "link/CConnectDlg.h"
#include "link/CIdentityDlg.h"

class ConnectForm : public IHostPrompt {
 public:
  static constexpr int kIdd = 133, kIdHost = 1010;
  bool AskHost(std::string& host) override;
};

class IdentityForm : public IIdentityPrompt {
 public:
  static constexpr int kIdd = 134, kIdUser = 1011, kIdPassword = 1013;
  bool AskIdentity(std::string& user, std::string& password) override;
};
