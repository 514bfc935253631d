/*
 * Runs the rule dialog: it opens the window, keeps the controls in step with the form values and
 * turns an accepted form into a rule. EditRule prepares the form and calls the frame's RunModal,
 * which calls back into OnInitDialog and, while the window is open, OnClicked and
 * OnProtocolChange. After OK the checks and the conversion inherited from CRuleForm run, and a
 * refusal opens the window again. Between rounds m_bReset tells whether the next window starts
 * blank or with the kept texts.
 */
#include "editor/CAddRuleDlg.h"

#include "app/Messages.h"
#include "proto/Vocabulary.h"

namespace {
bool IsDecimalNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

// The tables are a base listed before CRuleForm, so they exist when the form's constructor
// registers its choosers and outlive its destructor, which unregisters them.
CAddRuleDlg::CAddRuleDlg(IRuleDialogOwner* owner, std::unique_ptr<IRuleDialogFrame> frame,
                         const std::vector<std::string>& servicePaths)
    : detail::RuleDialogServiceTables(servicePaths),
      CRuleForm(m_srcServices, m_dstServices),
      m_pOwner(owner),
      m_pFrame(std::move(frame)) {}

bool CAddRuleDlg::EditRule(RuleEntry& entry, bool change) {
  if (change) {
    LoadFromEntry(entry);
  } else {
    m_protocol.SetText(kAllProtocols);
    m_action.SetText(m_pOwner ? m_pOwner->GetPolicyText() : std::string());
    // The object may have edited a rule before; ports remembered from it would otherwise be kept
    // for a new rule whose service text and protocol happen to match.
    ForgetLoadedPorts();
  }
  for (;;) {
    const DialogResult result = m_pFrame ? m_pFrame->RunModal(*this) : DialogResult::Cancel;
    // The frame has destroyed the window by now.
    m_pWindow = nullptr;
    if (result != DialogResult::Ok) {
      m_bReset = 1;
      return false;
    }
    // A change edits the caller's rule in place: a host name that does not
    // resolve must not leave it half changed, and the dialog comes back
    // with what was typed.
    RuleEntry built = entry;
    // CheckFields must pass first, since StoreToEntry cuts octets to 8 bits without testing them.
    // Passing sets m_bReset to 1, so a host name that then fails in StoreToEntry needs the 0 below
    // to bring the typed texts back.
    if (CheckFields() && StoreToEntry(built)) {
      entry = built;
      return true;
    }
    m_bReset = 0;
  }
}

bool CAddRuleDlg::OnInitDialog(IDialogWindow& window) {
  // Set first, as UpdateAddressControls returns at once without a window.
  m_pWindow = &window;
  UpdateAddressControls();
  // Still 1 for a new rule's first window; LoadFromEntry and a refusal clear it, so loaded or
  // typed values are not zeroed.
  if (m_bReset) {
    for (auto* side : {&m_src, &m_dst}) {
      for (CMyEdit& f : side->address) f.SetText("0");
      for (CMyEdit& f : side->mask) f.SetText("0");
    }
    m_protocol.SetText(kAllProtocols);
  }
  for (auto* side : {&m_src, &m_dst}) {
    for (CMyEdit& f : side->address) f.ShowText();
    for (CMyEdit& f : side->mask) f.ShowText();
    // After a refusal the name typed comes back too, to be corrected.
    if (!m_bReset) side->hostName.ShowText();
  }
  FillActionChooser();
  const std::string& proto = m_protocol.m_strText;
  SourceTable().FillChooser(proto, &m_src.service);
  DestinationTable().FillChooser(proto, &m_dst.service);
  if (SourceTable().Table(proto)) ShowKeptServiceText(m_src.service);
  if (DestinationTable().Table(proto)) ShowKeptServiceText(m_dst.service);
  m_protocol.SelectStartingWith(proto);
  return true;
}

// A kept text that selects no item (a port the table has no name for, or
// what was typed before failed checks) is shown as the chooser's own text;
// otherwise the chooser would come up empty and OK would drop the port. A
// number is shown as it is even when an item begins with its digits.
void CAddRuleDlg::ShowKeptServiceText(CMyComboBox& service) {
  const std::string& kept = service.m_strText;
  if (kept.empty()) return;
  if (service.GetCurSel() >= 0 && (service.GetSelectedText() == kept || !IsDecimalNumber(kept)))
    return;
  service.ShowOwnText(kept);
}

void CAddRuleDlg::FillActionChooser() {
  m_action.ResetContent();
  m_action.AddString(LoadString(msg::kAccept));
  // Without an owner the chain counts as forward and the convert action is offered.
  if ((m_pOwner ? m_pOwner->ShownChain() : chain::kForward) == chain::kForward)
    m_action.AddString(LoadString(msg::kConvert));
  m_action.AddString(LoadString(msg::kReject));
  m_action.AddString(LoadString(msg::kBlock));
  const std::string& text = m_action.m_strText;
  m_action.SelectStartingWith(!text.empty() ? text
                              : m_pOwner   ? m_pOwner->GetPolicyText()
                                           : std::string());
}

// Sets one group's controls from the mode's bits. With kTyped set and kHostBit clear the netmask
// controls are shown, their fields enabled only if kNetmaskBit is set too. Otherwise the host name
// controls are shown instead, with the name field enabled only when kTyped is clear.
void CAddRuleDlg::UpdateGroup(const ruledlg::GroupIds& ids, uint8_t mode) {
  IDialogWindow& w = *m_pWindow;
  const bool typed = (mode & addrmode::kTyped) != 0;
  const bool host = (mode & addrmode::kHostBit) != 0;
  const bool netmask = (mode & addrmode::kNetmaskBit) != 0;
  const bool hostNameShown = !typed || host;

  w.ShowControl(ids.addressRadio, true);
  w.SetCheck(ids.addressRadio, typed);
  w.ShowControl(ids.hostNameRadio, hostNameShown);
  w.SetCheck(ids.hostNameRadio, !typed);
  w.ShowControl(ids.hostNameField, hostNameShown);
  w.EnableControl(ids.hostNameField, !typed);
  w.ShowControl(ids.netmaskRadio, !hostNameShown);
  w.SetCheck(ids.netmaskRadio, netmask);
  for (int id : ids.mask) {
    w.ShowControl(id, !hostNameShown);
    w.EnableControl(id, netmask);
  }
  for (int id : ids.maskDots) {
    w.ShowControl(id, !hostNameShown);
    w.EnableControl(id, netmask);
  }
  for (int id : ids.address) w.EnableControl(id, typed || host);
  const std::pair<int, uint8_t> classes[] = {{ids.classA, addrmode::kClassABit},
                                             {ids.classB, addrmode::kClassBBit},
                                             {ids.classC, addrmode::kClassCBit},
                                             {ids.host, addrmode::kHostBit}};
  for (auto [id, bit] : classes) {
    w.ShowControl(id, true);
    w.EnableControl(id, true);
    w.SetCheck(id, (mode & bit) != 0);
  }
}

void CAddRuleDlg::UpdateAddressControls() {
  if (!m_pWindow) return;
  UpdateGroup(ruledlg::kSource, m_srcMode);
  UpdateGroup(ruledlg::kDestination, m_dstMode);
  const bool services = m_protocol.m_strText != kAllProtocols;
  m_pWindow->EnableControl(ruledlg::kSource.service, services);
  m_pWindow->EnableControl(ruledlg::kDestination.service, services);
}

void CAddRuleDlg::OnClicked(int id) {
  if (id == ruledlg::kAdvanced) {
    OnAdvanced();
    return;
  }
  for (auto [ids, mode] : {std::pair{&ruledlg::kSource, &m_srcMode},
                           std::pair{&ruledlg::kDestination, &m_dstMode}}) {
    // Each radio button chooses a whole mode, not a single bit; the address and netmask buttons
    // both choose kNetmask.
    const std::pair<int, uint8_t> radios[] = {
        {ids->classA, addrmode::kClassA},       {ids->classB, addrmode::kClassB},
        {ids->classC, addrmode::kClassC},       {ids->host, addrmode::kSingleHost},
        {ids->addressRadio, addrmode::kNetmask}, {ids->netmaskRadio, addrmode::kNetmask},
        {ids->hostNameRadio, addrmode::kHostName}};
    for (auto [radio, value] : radios) {
      if (radio == id) {
        *mode = value;
        UpdateAddressControls();
        return;
      }
    }
  }
}

void CAddRuleDlg::OnProtocolChange() {
  // With no item selected, the chooser's edit text is taken. It is stored in m_protocol because
  // the checks and StoreToEntry read the protocol from there.
  const std::string text =
      m_protocol.GetCurSel() >= 0 ? m_protocol.GetSelectedText() : m_protocol.GetEditText();
  m_protocol.SetText(text);
  SourceTable().FillChooser(text);
  DestinationTable().FillChooser(text);
  if (m_pWindow) {
    const bool services = text != kAllProtocols;
    m_pWindow->EnableControl(ruledlg::kSource.service, services);
    m_pWindow->EnableControl(ruledlg::kDestination.service, services);
  }
}

void CAddRuleDlg::OnAdvanced() {
  if (m_pFrame) m_pFrame->RunAdvanced();
}
