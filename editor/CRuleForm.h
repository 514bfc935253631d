// The rule dialog's form values, which outlive its window, and their
// conversion to and from a rule entry. No window is needed here.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controls/CMyComboBox.h"
#include "controls/CMyEdit.h"
#include "model/CServiceTable.h"
#include "proto/RuleEntry.h"

// One group (Source or Destination) of the form.
// A field OK cannot take, and why: "Source address", "'999' is no number
// from 0 to 255".
struct FieldRefusal {
  std::string field;
  std::string why;
};

struct RuleFormSide {
  std::array<CMyEdit, 4> address;  // first octet first
  std::array<CMyEdit, 4> mask;
  CMyEdit hostName;
  CMyComboBox service;
};

class CRuleForm {
 public:
  // The tables serve the source and the destination service chooser; each
  // remembers its chooser from now on.
  CRuleForm(CServiceTable& srcTable, CServiceTable& dstTable);
  CRuleForm(const CRuleForm&) = delete;
  CRuleForm& operator=(const CRuleForm&) = delete;
  virtual ~CRuleForm();

  // Sets the form from an existing rule (typed addresses with masks) and
  // remembers each side's ports, so a side whose service text is not
  // changed keeps them (port ranges and several ports survive).
  void LoadFromEntry(const RuleEntry& entry);
  // Checks the values after OK. Fails on a bad octet, an increasing mask,
  // an empty host name, a port outside 0..65535 or a service the protocol
  // does not know, and says which field and why (63151).
  bool CheckFields();
  // The first field CheckFields would refuse; none when all can be taken.
  std::optional<FieldRefusal> FirstRefusal();
  // Writes the values into entry, resolving host names (source first);
  // a name that does not resolve says so (63151) and fails at once.
  bool StoreToEntry(RuleEntry& entry);
  // A new rule: both sides are built from the form alone.
  void ForgetLoadedPorts();

  // Control objects by resource id; null for an id that is none of them.
  CMyEdit* EditById(int id);
  CMyComboBox* ChooserById(int id);
  CServiceTable& SourceTable() { return m_srcTable; }
  CServiceTable& DestinationTable() { return m_dstTable; }

  RuleFormSide m_src, m_dst;
  CMyComboBox m_action;    // 1045
  CMyComboBox m_protocol;  // 1059
  int m_bReset = 1;
  uint8_t m_srcMode = 0x00;
  uint8_t m_dstMode = 0x00;

  static constexpr const char* kAllProtocols = "All protocols";

 private:
  // One side's ports as loaded, with the service text shown for them.
  struct LoadedPorts {
    bool valid = false;
    std::string serviceText;
    uint16_t protocol = 0;
    std::vector<uint16_t> ports;
    bool range = false;
  };
  // What of one side (named "Source" or "Destination") cannot be taken.
  std::optional<FieldRefusal> CheckSide(const RuleFormSide& side, uint8_t mode,
                                        const CServiceTable& table, const LoadedPorts& loaded,
                                        const std::string& name) const;
  bool StoreSide(const RuleFormSide& side, uint8_t mode, IPv4& address, IPv4& mask,
                 const std::string& name) const;
  bool KeepsLoadedPorts(const RuleFormSide& side, const LoadedPorts& loaded) const;
  void RememberChoosers();

  CServiceTable& m_srcTable;
  CServiceTable& m_dstTable;
  LoadedPorts m_loadedSrc, m_loadedDst;
};

// Plain form values, as the command line gives them.
struct RuleFormValues {
  std::string protocol = CRuleForm::kAllProtocols;  // "TCP", "udp", "All protocols", ...
  std::string action;                               // "accept", ...; other texts mean block
  std::string srcService, dstService;               // a service name, "All", a number or empty
  uint8_t srcMode = 0x11, dstMode = 0x11;           // addrmode values (editor/RuleDialogIds.h)
  std::array<std::string, 4> srcAddress{"0", "0", "0", "0"}, srcMask{"0", "0", "0", "0"};
  std::array<std::string, 4> dstAddress{"0", "0", "0", "0"}, dstMask{"0", "0", "0", "0"};
  std::string srcHost, dstHost;  // used in host-name mode (0x00)
};

// Builds a new rule from plain form values exactly as the rule dialog does
// on OK: CheckFields, then StoreToEntry with src and dst serving the
// service texts. False when a check fails (nothing written) or a host name
// does not resolve (63000 reported; entry may hold the source half).
bool BuildRuleFromForm(const RuleFormValues& values, RuleEntry& entry, CServiceTable& src,
                       CServiceTable& dst);
