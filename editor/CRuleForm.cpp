/*
 * Holds the rule form's values and converts them to and from a RuleEntry. LoadFromEntry fills the
 * fields and remembers each side's ports, FirstRefusal finds the first value that cannot be taken,
 * and StoreToEntry writes the fields back. FirstRefusal has to pass before StoreToEntry, which
 * narrows numbers without testing their range. Ports come from the service tables, which read the
 * choosers registered by RememberChoosers, so both methods register them anew. BuildRuleFromForm
 * takes the same path for plain values, without a dialog.
 */
#include "editor/CRuleForm.h"

#include <algorithm>

#include "app/Messages.h"
#include "app/Toolkit.h"
#include "editor/RuleDialogIds.h"
#include "proto/Vocabulary.h"

namespace {
// The 64-bit value is compared before any narrowing, so 256 is refused instead of turning into 0.
bool IsOctet(const CMyEdit& field) {
  const int64_t n = LeadingNumber(field.m_strText);
  return n >= 0 && n <= 255;
}

// To be used only once IsOctet has passed: the cast would turn 300 into 44.
uint8_t OctetOf(const CMyEdit& field) {
  return static_cast<uint8_t>(LeadingNumber(field.m_strText));
}

// Tests the class bits in turn; a mode with none of them gets the mask of a single host.
IPv4 ClassMask(uint8_t mode) {
  if (mode & addrmode::kClassABit) return {255, 0, 0, 0};
  if (mode & addrmode::kClassBBit) return {255, 255, 0, 0};
  if (mode & addrmode::kClassCBit) return {255, 255, 255, 0};
  return {255, 255, 255, 255};
}

void SetOctets(std::array<CMyEdit, 4>& fields, const IPv4& bytes) {
  for (size_t i = 0; i < 4; ++i) fields[i].SetText(std::to_string(bytes[i]));
}
}  // namespace

CRuleForm::CRuleForm(CServiceTable& srcTable, CServiceTable& dstTable)
    : m_srcTable(srcTable), m_dstTable(dstTable) {
  m_src.hostName.m_nMaxChars = 50;
  m_dst.hostName.m_nMaxChars = 50;
  for (auto* side : {&m_src, &m_dst}) {
    for (CMyEdit& f : side->address) f.SetText("0");
    for (CMyEdit& f : side->mask) f.SetText("0");
  }
  m_protocol.SetText(kAllProtocols);
  RememberChoosers();
}

// Tables may serve more than one form; each reads this form's choosers.
void CRuleForm::RememberChoosers() {
  m_srcTable.RememberChooser(&m_src.service);
  m_dstTable.RememberChooser(&m_dst.service);
}

// The choosers are members and go with the form, while the tables may live on.
CRuleForm::~CRuleForm() {
  m_srcTable.ForgetChooser(&m_src.service);
  m_dstTable.ForgetChooser(&m_dst.service);
}

void CRuleForm::LoadFromEntry(const RuleEntry& entry) {
  SetOctets(m_src.address, entry.src);
  SetOctets(m_src.mask, entry.srcMask);
  SetOctets(m_dst.address, entry.dst);
  SetOctets(m_dst.mask, entry.dstMask);
  m_srcMode = addrmode::kNetmask;
  m_dstMode = addrmode::kNetmask;
  m_action.SetText(ActionName(static_cast<uint16_t>(entry.flags & 0xFFFC)));
  const uint16_t proto = entry.flags & protocol::kMask;
  const std::string protoText = ProtocolName(proto);
  m_protocol.SetText(protoText);

  // The counts are capped so that together they stay within kMaxPorts, whatever the entry says.
  // The destination's ports follow the source's: with counts 2 and 1, ports[0] names the source
  // service and ports[2] the destination's.
  const size_t srcCount = std::min<size_t>(entry.srcPortCount, RuleEntry::kMaxPorts);
  const size_t dstCount =
      std::min<size_t>(entry.dstPortCount, RuleEntry::kMaxPorts - srcCount);
  const uint16_t srcPort = srcCount ? entry.ports[0] : 0;
  const uint16_t dstPort = dstCount ? entry.ports[srcCount] : 0;
  m_src.service.SetText(m_srcTable.NameOf(protoText, srcPort));
  m_dst.service.SetText(m_dstTable.NameOf(protoText, dstPort));

  const auto first = entry.ports.begin();
  const auto srcEnd = first + static_cast<std::ptrdiff_t>(srcCount);
  m_loadedSrc = {true, m_src.service.m_strText, proto, {first, srcEnd},
                 (entry.flags & ruleflag::kSrcRange) != 0};
  m_loadedDst = {true, m_dst.service.m_strText, proto,
                 {srcEnd, srcEnd + static_cast<std::ptrdiff_t>(dstCount)},
                 (entry.flags & ruleflag::kDstRange) != 0};
  m_bReset = 0;
}

void CRuleForm::ForgetLoadedPorts() {
  m_loadedSrc = {};
  m_loadedDst = {};
}

// A side counts as unchanged while its service text and the protocol are those loaded. A rule for
// the port range 1000 to 2000 shows a text for 1000 only; if that text stays, the whole range
// survives, but going from TCP to UDP drops it.
bool CRuleForm::KeepsLoadedPorts(const RuleFormSide& side, const LoadedPorts& loaded) const {
  return loaded.valid && side.service.m_strText == loaded.serviceText &&
         ProtocolFromName(m_protocol.m_strText) == loaded.protocol;
}

std::optional<FieldRefusal> CRuleForm::CheckSide(const RuleFormSide& side, uint8_t mode,
                                                 const CServiceTable& table,
                                                 const LoadedPorts& loaded,
                                                 const std::string& name) const {
  if (mode & addrmode::kTyped) {
    for (const CMyEdit& f : side.address)
      if (!IsOctet(f)) return FieldRefusal{name + " address", "'" + f.m_strText + "' is no number from 0 to 255"};
    // In the other typed modes ClassMask supplies the mask, so the mask fields are not checked.
    if (mode & addrmode::kNetmaskBit) {
      for (const CMyEdit& f : side.mask)
        if (!IsOctet(f)) return FieldRefusal{name + " netmask", "'" + f.m_strText + "' is no number from 0 to 255"};
      for (size_t i = 1; i < 4; ++i)
        if (OctetOf(side.mask[i]) > OctetOf(side.mask[i - 1]))
          return FieldRefusal{name + " netmask", "no number may be larger than the one before it"};
    }
  } else if (side.hostName.m_strText.empty()) {
    return FieldRefusal{name + " host name", "please enter a host name"};
  }
  // A port that does not fit 16 bits is refused rather than cut.
  if (!KeepsLoadedPorts(side, loaded)) {
    const std::string& typed = side.service.m_strText;
    // PortOf is given only the protocol; the service text comes from the registered chooser. A
    // typed 70000 is refused below, as the 16-bit cast in StoreToEntry would make it 4464.
    const int32_t port = table.PortOf(m_protocol.m_strText);
    if (port < 0 || port > 0xFFFF)
      return FieldRefusal{name + " port", "'" + typed + "' is no port from 0 to 65535"};
    // A name that is no service of the protocol and no number either.
    if (port == 0 && !typed.empty() && typed != "All" && (typed[0] < '0' || typed[0] > '9') &&
        m_protocol.m_strText != kAllProtocols)
      return FieldRefusal{name + " port", "'" + typed + "' is no " + m_protocol.m_strText +
                                              " service"};
  }
  return std::nullopt;
}

std::optional<FieldRefusal> CRuleForm::FirstRefusal() {
  RememberChoosers();
  if (auto r = CheckSide(m_src, m_srcMode, m_srcTable, m_loadedSrc, "Source")) return r;
  return CheckSide(m_dst, m_dstMode, m_dstTable, m_loadedDst, "Destination");
}

bool CRuleForm::CheckFields() {
  m_bReset = 0;
  if (const auto refusal = FirstRefusal()) {
    CurrentToolkit().messages->Show(FormatMessage(msg::kFieldRefused, refusal->field, refusal->why),
                                    MsgStyle::Ok);
    return false;
  }
  m_bReset = 1;
  return true;
}

// A host name that does not resolve leaves address and mask unwritten; one that does gives its
// first address with the mask of a single host.
bool CRuleForm::StoreSide(const RuleFormSide& side, uint8_t mode, IPv4& address, IPv4& mask,
                          const std::string& name) const {
  if (mode & addrmode::kTyped) {
    for (size_t i = 0; i < 4; ++i) address[i] = OctetOf(side.address[i]);
    if (mode & addrmode::kNetmaskBit)
      for (size_t i = 0; i < 4; ++i) mask[i] = OctetOf(side.mask[i]);
    else
      mask = ClassMask(mode);
    return true;
  }
  const auto host = CurrentToolkit().resolver->ByName(side.hostName.m_strText);
  if (!host || host->addresses.empty()) {
    CurrentToolkit().messages->Show(
        FormatMessage(msg::kFieldRefused, name + " host name",
                      "'" + side.hostName.m_strText + "' does not resolve"),
        MsgStyle::Ok);
    return false;
  }
  address = host->addresses.front();
  mask = {255, 255, 255, 255};
  return true;
}

// The source is written before the destination is resolved, so a failure there leaves entry with
// the new source. A caller that needs the old rule intact passes a copy, as EditRule does.
bool CRuleForm::StoreToEntry(RuleEntry& entry) {
  RememberChoosers();
  if (!StoreSide(m_src, m_srcMode, entry.src, entry.srcMask, "Source")) return false;
  if (!StoreSide(m_dst, m_dstMode, entry.dst, entry.dstMask, "Destination")) return false;

  const std::string& proto = m_protocol.m_strText;
  bool keepSrc = KeepsLoadedPorts(m_src, m_loadedSrc);
  bool keepDst = KeepsLoadedPorts(m_dst, m_loadedDst);
  // A port of 0 becomes an empty list, which is stored as a port count of 0.
  auto fromForm = [&proto](const CServiceTable& table) {
    const int32_t port = table.PortOf(proto);
    return port != 0 ? std::vector<uint16_t>{static_cast<uint16_t>(port)}
                     : std::vector<uint16_t>{};
  };
  std::vector<uint16_t> srcPorts = keepSrc ? m_loadedSrc.ports : fromForm(m_srcTable);
  std::vector<uint16_t> dstPorts = keepDst ? m_loadedDst.ports : fromForm(m_dstTable);
  // Two kept sides always fit, because LoadFromEntry capped them; only a kept list plus a newly
  // chosen port can go over.
  if (srcPorts.size() + dstPorts.size() > RuleEntry::kMaxPorts) {
    // The kept ports leave no room for the new one: build both from the form.
    keepSrc = keepDst = false;
    srcPorts = fromForm(m_srcTable);
    dstPorts = fromForm(m_dstTable);
  }

  uint16_t flags = static_cast<uint16_t>(ActionFromName(m_action.m_strText) | ProtocolFromName(proto));
  // The range flag goes with the kept list; a side built from the form has one port at most.
  if (keepSrc && m_loadedSrc.range) flags |= ruleflag::kSrcRange;
  if (keepDst && m_loadedDst.range) flags |= ruleflag::kDstRange;
  entry.flags = flags;

  // Cleared first, so that no port of an earlier rule is left behind the new ones. Source port
  // 1024 and destination port 80 give ports[0] = 1024, ports[1] = 80 and two counts of 1.
  entry.ports.fill(0);
  std::copy(srcPorts.begin(), srcPorts.end(), entry.ports.begin());
  std::copy(dstPorts.begin(), dstPorts.end(),
            entry.ports.begin() + static_cast<std::ptrdiff_t>(srcPorts.size()));
  entry.srcPortCount = static_cast<uint16_t>(srcPorts.size());
  entry.dstPortCount = static_cast<uint16_t>(dstPorts.size());

  // This applies to a changed rule as well, so its packet and byte counts start again from zero.
  entry.next = 0;
  entry.via = 0;
  entry.viaDevice = 0;
  entry.packetCount = 0;
  entry.byteCount = 0;
  // AND with 0xFF and XOR with 0x00 leave a byte unchanged.
  entry.tosAnd = 0xFF;
  entry.tosXor = 0x00;
  entry.padding = 0;
  entry.tail.fill(0);
  return true;
}

CMyEdit* CRuleForm::EditById(int id) {
  for (auto [side, ids] : {std::pair{&m_src, &ruledlg::kSource}, std::pair{&m_dst, &ruledlg::kDestination}}) {
    for (size_t i = 0; i < 4; ++i) {
      if (ids->address[i] == id) return &side->address[i];
      if (ids->mask[i] == id) return &side->mask[i];
    }
    if (ids->hostNameField == id) return &side->hostName;
  }
  return nullptr;
}

CMyComboBox* CRuleForm::ChooserById(int id) {
  if (id == ruledlg::kSource.service) return &m_src.service;
  if (id == ruledlg::kDestination.service) return &m_dst.service;
  if (id == ruledlg::kAction) return &m_action;
  if (id == ruledlg::kProtocol) return &m_protocol;
  return nullptr;
}

bool BuildRuleFromForm(const RuleFormValues& values, RuleEntry& entry, CServiceTable& src,
                       CServiceTable& dst) {
  // A fresh form has no loaded ports, so both sides are built from the texts given. Its destructor
  // takes its choosers out of the caller's tables on return.
  CRuleForm form(src, dst);
  form.m_protocol.SetText(values.protocol);
  form.m_action.SetText(values.action);
  form.m_src.service.SetText(values.srcService);
  form.m_dst.service.SetText(values.dstService);
  form.m_srcMode = values.srcMode;
  form.m_dstMode = values.dstMode;
  for (size_t i = 0; i < 4; ++i) {
    form.m_src.address[i].SetText(values.srcAddress[i]);
    form.m_src.mask[i].SetText(values.srcMask[i]);
    form.m_dst.address[i].SetText(values.dstAddress[i]);
    form.m_dst.mask[i].SetText(values.dstMask[i]);
  }
  form.m_src.hostName.SetText(values.srcHost);
  form.m_dst.hostName.SetText(values.dstHost);
  // The command line says what is wrong in its own words.
  return !form.FirstRefusal() && form.StoreToEntry(entry);
}
