// What the link, the host firewall state and the rule lists need of the
// document that owns them and of its rule view. The document (ui/) and the
// rule view implement these; tests implement them with small fakes.
#pragma once
#include <cstdint>
#include <string>

class CFirewallLink;
class CMasqData;
class CRuleList;
class IListBox;
class IChooser;
class IChainServer;

// The rule view as the model sees it.
class IRuleView {
 public:
  virtual ~IRuleView() = default;
  virtual uint16_t ShownChain() const = 0;           // m_nChain
  virtual IListBox* RuleListBox() = 0;               // m_list
  virtual CRuleList* CurrentRuleList() const = 0;    // m_pRuleList
  virtual void SetCurrentRuleList(CRuleList* list) = 0;
};

class IHostDocument {
 public:
  virtual ~IHostDocument() = default;
  virtual CFirewallLink* GetLink() = 0;
  virtual IChainServer* GetChainServer() = 0;  // the same link, as the model uses it
  virtual CMasqData* GetMasqData() = 0;
  virtual IRuleView* GetView() = 0;  // none until the view is shown
  // The options' "Resolve addresses to names (use DNS)".
  virtual bool ResolveNames() const = 0;
  // Whether rule lines carry the packets and bytes columns (View > Counters).
  virtual bool ShowCounters() const { return false; }
  // Official name of the connected host (empty when there is none).
  virtual std::string HostOfficialName() const = 0;
  // A server operation failed: m_bLost := TRUE, then Disconnect.
  virtual void ConnectionLost() = 0;
};
