/*
 * Turns typed texts into a Packet and words the result of matching one. OnOK works on a local
 * packet, source before destination and address before port, and stops at the first field that
 * fails, returning its id. ReportMatch needs nothing from the dialog, only the MatchResult.
 */
#include "ui/CTestPacketDlg.h"

#include "app/Messages.h"
#include "model/PacketText.h"
#include "ui/UiPrompts.h"

bool CTestPacketDlg::DoModal() {
  IPacketTestForm* form = CurrentUiForms().packetTest;
  return form && form->Run(*this) == 1;
}

const std::vector<std::string>& CTestPacketDlg::Protocols() {
  static const std::vector<std::string> items = {"TCP", "UDP", "ICMP"};
  return items;
}

bool CTestPacketDlg::ProtocolHasPorts(const std::string& protocol) {
  const auto p = ParseIpProtocol(protocol);
  return p && HasPorts(*p);
}

int CTestPacketDlg::OnOK(const std::string& protocol, const std::string& srcAddress,
                         const std::string& srcPort, const std::string& dstAddress,
                         const std::string& dstPort) {
  m_protocol = protocol;
  m_srcAddress = srcAddress;
  m_srcPort = srcPort;
  m_dstAddress = dstAddress;
  m_dstPort = dstPort;
  Packet p;
  // A protocol text that cannot be parsed counts as TCP.
  p.protocol = ParseIpProtocol(protocol).value_or(ipproto::kTcp);
  struct Side {
    const std::string& address;
    const std::string& port;
    IPv4& packetAddress;
    uint16_t& packetPort;
    int addressId, portId;
  };
  // The references lead into p, so one loop body fills both sides of the packet.
  const Side sides[] = {{srcAddress, srcPort, p.src, p.srcPort, kIdSrcAddress, kIdSrcPort},
                        {dstAddress, dstPort, p.dst, p.dstPort, kIdDstAddress, kIdDstPort}};
  for (const Side& s : sides) {
    const auto a = ResolvePacketAddress(s.address);
    if (!a) {
      // A name that was typed but does not resolve is said to be that.
      const bool name = s.address.find_first_not_of("0123456789. ") != std::string::npos;
      if (name)
        ReportError(msg::kDoesNotResolve, s.address);
      else
        ReportError(msg::kEnterAddress);
      return s.addressId;
    }
    s.packetAddress = *a;
    // Without ports in the protocol, the port texts are not looked at and cannot fail the check.
    if (!HasPorts(p.protocol)) continue;
    const auto port = ParsePortNumber(s.port);
    if (!port) {
      ReportError(msg::kEnterPort);
      return s.portId;
    }
    s.packetPort = *port;
  }
  // Reached only when both sides passed. After a failure m_packet still holds the previous packet,
  // while the kept texts are already the new ones.
  m_packet = p;
  return 0;
}

void ReportMatch(const MatchResult& m) {
  const std::string action = RuleActionName(m.action);
  std::string text;
  switch (m.kind) {
    case MatchResult::Kind::kRule:
      // The matcher counts rules from 0, so an index of 2 is told as rule 3.
      text = FormatMessage(msg::kRuleMatches, std::to_string(*m.rule + 1), action);
      break;
    case MatchResult::Kind::kPolicy:
      text = FormatMessage(msg::kPolicyApplies, action);
      break;
    case MatchResult::Kind::kRefused:
      text = FormatMessage(msg::kFateUnknown,
                           m.rule ? "Rule " + std::to_string(*m.rule + 1) : "The policy",
                           m.refusal);
      break;
  }
  CurrentToolkit().messages->Show(text, MsgStyle::OkInfo);
}
