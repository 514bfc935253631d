// A document and rule view as small as the link and the model need: a real
// CFirewallLink and CMasqData, a list box, and a record of lost connections.
#pragma once
#include <string>

#include "FakeControls.h"
#include "link/CFirewallLink.h"
#include "model/CMasqData.h"
#include "model/HostDocument.h"

class FakeRuleView : public IRuleView {
 public:
  uint16_t ShownChain() const override { return chain; }
  IListBox* RuleListBox() override { return &listBox; }
  CRuleList* CurrentRuleList() const override { return current; }
  void SetCurrentRuleList(CRuleList* list) override { current = list; }

  uint16_t chain = 0;
  FakeListBox listBox;
  CRuleList* current = nullptr;
};

class FakeHostDocument : public IHostDocument {
 public:
  FakeHostDocument() {
    link.SetDocument(this);
    masq.SetDocument(this);
  }
  CFirewallLink* GetLink() override { return &link; }
  IChainServer* GetChainServer() override { return &link; }
  CMasqData* GetMasqData() override { return &masq; }
  IRuleView* GetView() override { return withView ? &view : nullptr; }
  bool ResolveNames() const override { return resolveNames; }
  bool ShowCounters() const override { return showCounters; }
  std::string HostOfficialName() const override { return hostName; }
  // As the document does: mark lost, then drop the connection.
  void ConnectionLost() override {
    ++lostCount;
    link.Drop();
  }

  CFirewallLink link;
  CMasqData masq;
  FakeRuleView view;
  bool withView = true;
  bool resolveNames = false;
  bool showCounters = false;
  std::string hostName = "gateway";
  int lostCount = 0;
};
