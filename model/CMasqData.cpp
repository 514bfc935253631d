/*
 * Holds a host's input, output and forward chains, each as a policy and a rule list found by chain
 * code, and moves them between the server, the view and a file. A download fills a new list and
 * swaps it in once the server has delivered; an upload builds its whole series of requests first
 * and runs it through Send. File data pass through a FirewallState. SetDocument builds both maps,
 * and the methods that walk chain::kOrder rely on each code in it having a list.
 */
#include "model/CMasqData.h"

#include "app/Toolkit.h"
#include "proto/Packet.h"
#include "proto/Archive.h"
#include "model/ChainServer.h"
#include "proto/CvnCodec.h"
#include "model/HostDocument.h"
#include "proto/Vocabulary.h"

CMasqData::CMasqData(IHostDocument* doc) { SetDocument(doc); }

// Destroys the earlier lists, so pointers got from GetRuleList go stale here. The policy values
// are members that the map only points to, which is why they survive.
bool CMasqData::SetDocument(IHostDocument* doc) {
  m_pDoc = doc;
  m_lists.clear();
  m_policies.clear();
  m_lists[chain::kInput] = std::make_unique<CRuleList>(doc);
  m_policies[chain::kInput] = &m_inputPolicy;
  m_lists[chain::kOutput] = std::make_unique<CRuleList>(doc);
  m_policies[chain::kOutput] = &m_outputPolicy;
  m_lists[chain::kForward] = std::make_unique<CRuleList>(doc);
  m_policies[chain::kForward] = &m_forwardPolicy;
  m_pPolicyCombo = nullptr;
  return true;
}

uint16_t CMasqData::GetPolicy(uint16_t c) const {
  const auto it = m_policies.find(c);
  return it == m_policies.end() ? 0 : it->second->m_nValue;
}

void CMasqData::SetPolicy(uint16_t c, uint16_t flags) {
  const auto it = m_policies.find(c);
  if (it == m_policies.end()) return;
  it->second->m_nValue = flags;
  if (m_pPolicyCombo) m_pPolicyCombo->SelectStartingWith(ActionName(flags));
}

CRuleList* CMasqData::GetRuleList(uint16_t c) const {
  const auto it = m_lists.find(c);
  return it == m_lists.end() ? nullptr : it->second.get();
}

bool CMasqData::SetRuleList(uint16_t c, std::unique_ptr<CRuleList> list) {
  const auto it = m_lists.find(c);
  if (it == m_lists.end() || !list) return false;
  it->second = std::move(list);
  return true;
}

void CMasqData::SetListBox(IListBox* box) {
  m_pListBox = box;
  for (auto& [code, list] : m_lists) list->SetListBox(box);
}

void CMasqData::Lost() {
  if (m_pDoc) m_pDoc->ConnectionLost();
}

bool CMasqData::Download(int c) {
  IChainServer* link = m_pDoc ? m_pDoc->GetChainServer() : nullptr;
  if (!link) return false;
  IRuleView* view = m_pDoc->GetView();
  bool onScreen = false;
  if (c < 0) {
    if (!view) return false;
    c = view->ShownChain();
    onScreen = true;
  }
  const auto code = static_cast<uint16_t>(c);
  auto list = std::make_unique<CRuleList>(m_pDoc);
  list->SetListBox(view ? view->RuleListBox() : m_pListBox);
  if (!link->ListChain(code, *list)) {
    Lost();
    return false;
  }
  // The selection is taken over now because SetRuleList below destroys the list that the view may
  // still point to.
  if (onScreen && view->CurrentRuleList()) list->m_nSelection = view->CurrentRuleList()->m_nSelection;
  // The move below empties list, so the plain pointer is kept for the view; the map owns the
  // object from then on.
  CRuleList* kept = list.get();
  if (!SetRuleList(code, std::move(list))) return true;  // no such chain: nothing to show
  if (view) view->SetCurrentRuleList(kept);
  if (onScreen) kept->Redraw();
  return true;
}

bool CMasqData::DownloadAll() {
  // All three listings in one round trip where the server streams them.
  if (IChainServer* link = m_pDoc ? m_pDoc->GetChainServer() : nullptr)
    link->ListAhead(chain::kOrder);
  for (uint16_t c : chain::kOrder)
    if (!Download(c)) return false;
  return true;
}

// Returns false for a change that was undone or not made as well, but calls Lost only when there
// is no link or the verdict is kFailed.
bool CMasqData::Send(std::vector<std::unique_ptr<Request>> run) {
  IChainServer* link = m_pDoc ? m_pDoc->GetChainServer() : nullptr;
  if (link && link->TransactAll(std::move(run))) return true;
  // A change the gateway undid or did not make leaves the connection as it was.
  if (!link || link->LastVerdict().outcome == ChangeVerdict::Outcome::kFailed) Lost();
  return false;
}

// Adds to the end of run, so that several chains can travel as one series. A chain with two rules
// adds three requests: the begin, then each rule.
void CMasqData::AppendChain(uint16_t c, const CRuleList& list,
                            std::vector<std::unique_ptr<Request>>& run) const {
  const auto arg = static_cast<uint8_t>(c);
  run.push_back(MakeRequest(kind::kBeginChain, arg, 0));
  for (const auto& e : list) {
    uint8_t image[RuleEntry::kWireSize];
    e->ToWire(image);
    run.push_back(MakeRequest(kind::kAddRule, arg, 0, image, sizeof image));
  }
}

bool CMasqData::UploadChain(uint16_t c, const CRuleList& list) {
  std::vector<std::unique_ptr<Request>> run;
  AppendChain(c, list, run);
  return Send(std::move(run));
}

// Everything goes as one run with a single outcome. Chains with 2, 0 and 1 rules make 10 requests:
// the opening one, then 4, 2 and 3, as each chain adds a begin, its rules and its policy.
bool CMasqData::Upload() {
  std::vector<std::unique_ptr<Request>> run;
  run.push_back(MakeRequest(kind::kBeginAll, 0, 0));
  for (uint16_t c : chain::kOrder) {
    AppendChain(c, *GetRuleList(c), run);
    run.push_back(MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(c), GetPolicy(c)));
  }
  return Send(std::move(run));
}

FirewallState CMasqData::State() const {
  FirewallState state;
  for (uint16_t c : chain::kOrder) state[c] = {GetPolicy(c), GetRuleList(c)->Copies()};
  return state;
}

// Rules already in a chain stay in front of the new ones, and AddEntry moves the selection to the
// last rule added.
void CMasqData::Append(const FirewallState& state) {
  for (uint16_t c : chain::kOrder) {
    SetPolicy(c, state[c].policy);
    for (const RuleEntry& e : state[c].rules) GetRuleList(c)->AddEntry(std::make_unique<RuleEntry>(e));
  }
}

void CMasqData::Serialize(ArchiveWriter& ar) const { WriteCvnChains(ar, State()); }

// The archive is read into state before a chain is touched, which is what keeps a failed read from
// leaving half a document.
bool CMasqData::Serialize(ArchiveReader& ar) {
  FirewallState state;
  if (!ReadCvnChains(ar, state).ok()) return false;
  Append(state);
  return true;
}
