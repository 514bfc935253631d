// The "Test a packet" dialog object of a rule view: a packet typed as
// protocol, source and destination, kept between openings; and how the
// answer is told.
#pragma once
#include <string>
#include <vector>

#include "model/RuleMatcher.h"

class CTestPacketDlg {
 public:
  static constexpr int kIdd = 152;
  // The ids of the rule dialog's fields that mean the same.
  static constexpr int kIdProtocol = 1059, kIdSrcAddress = 1050, kIdDstAddress = 1051,
                       kIdSrcPort = 1003, kIdDstPort = 1004;

  // Runs the window in force (CurrentUiForms().packetTest): true after OK,
  // with m_packet the packet typed.
  bool DoModal();
  // The protocol chooser's items, in order.
  static const std::vector<std::string>& Protocols();
  // Whether packets of the protocol named have ports (its port fields are
  // enabled).
  static bool ProtocolHasPorts(const std::string& protocol);

  // The OK step: keeps the texts, then checks them in order. 0 when the
  // packet is complete; else, after the message that says what is wrong,
  // the id of the field to correct.
  int OnOK(const std::string& protocol, const std::string& srcAddress, const std::string& srcPort,
           const std::string& dstAddress, const std::string& dstPort);

  std::string m_protocol = "TCP";
  std::string m_srcAddress, m_srcPort, m_dstAddress, m_dstPort;
  Packet m_packet;
};

// Tells the user which rule (number from 1) the packet meets, or that the
// policy applies, and the action; or why that is unknown.
void ReportMatch(const MatchResult& m);
