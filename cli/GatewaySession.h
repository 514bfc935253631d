// One gateway as the command line works with it: the document that owns the
// link, the "Connect to" and "Identification" objects and the host firewall
// state, with a windowless rule view. Every exchange goes through the same
// library objects that the desktop document uses.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/Toolkit.h"
#include "cli/LineListBox.h"
#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "link/CIdentityDlg.h"
#include "link/LinkWaits.h"
#include "model/CMasqData.h"
#include "model/HostDocument.h"

// How a session waits for its gateway, and where it says why it failed.
struct SessionSettings {
  std::ostream* notes = nullptr;  // "HOST: reason" lines; none: not said
  LinkWaits waits = DefaultLinkWaits();
};

struct Identity {
  std::string user;
  std::string password;
  ~Identity();  // wipes the password
};

class GatewaySession : public IHostDocument,
                       public IRuleView,
                       private IHostPrompt,
                       private IIdentityPrompt {
 public:
  GatewaySession(const std::string& host, const Identity& identity,
                 const SessionSettings& settings = {});
  ~GatewaySession() override;  // a connection still open is ended politely
  GatewaySession(const GatewaySession&) = delete;
  GatewaySession& operator=(const GatewaySession&) = delete;

  // Connects and logs in. On failure the library has said what failed and
  // the notes say why; a refused login is dropped as the desktop drops it.
  bool Open();
  // Ends the connection politely (kind 10). False when the server did not
  // confirm, or there was no connection left to end.
  bool Close();
  // After a change that failed: the exit status its verdict calls for. A
  // change the gateway undid or did not make leaves the connection intact,
  // and it is ended politely.
  int FailedChangeStatus();
  bool Connected() const { return m_connect.m_bConnected; }

  CFirewallLink& Link() { return m_link; }
  CMasqData& Data() { return m_data; }
  void ShowChain(uint16_t chain) { m_nChain = chain; }
  void ShowCounters(bool show) { m_bCounters = show; }

  // IHostDocument
  CFirewallLink* GetLink() override { return &m_link; }
  IChainServer* GetChainServer() override { return &m_link; }
  CMasqData* GetMasqData() override { return &m_data; }
  IRuleView* GetView() override { return this; }
  bool ResolveNames() const override { return false; }
  bool ShowCounters() const override { return m_bCounters; }
  std::string HostOfficialName() const override;
  void ConnectionLost() override;

  // IRuleView
  uint16_t ShownChain() const override { return m_nChain; }
  IListBox* RuleListBox() override { return &m_listBox; }
  CRuleList* CurrentRuleList() const override { return m_pRuleList; }
  void SetCurrentRuleList(CRuleList* list) override { m_pRuleList = list; }

 private:
  bool AskHost(std::string& host) override;
  bool AskIdentity(std::string& user, std::string& password) override;
  bool Disconnect();  // polite unless the connection is lost

  // What the system said about the last failure, on the notes.
  void NoteFailure(const std::string& why);

  const Identity& m_identity;
  const std::string m_strTyped;  // the host as given
  std::ostream* m_notes;
  CFirewallLink m_link;
  CConnectDlg m_connect;
  CIdentityDlg m_identify;
  CMasqData m_data;
  LineListBox m_listBox;
  std::optional<HostRecord> m_host;  // the connected host, until Drop has named it
  CRuleList* m_pRuleList = nullptr;
  uint16_t m_nChain = 0;
  bool m_bLost = false;
  bool m_bCounters = false;
};
