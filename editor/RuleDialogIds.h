// Control ids of the rule dialog (template 138).
#pragma once
#include <array>

namespace ruledlg {
constexpr int kOk = 1, kCancel = 2, kAdvanced = 3;
constexpr int kAction = 1045, kProtocol = 1059;

// The Source and Destination groups have the same controls.
struct GroupIds {
  int addressRadio;
  std::array<int, 4> address;  // octets, first octet first
  int service;
  int classLabel;
  int classA, classB, classC, host;
  int hostNameRadio, hostNameField;
  int netmaskRadio;
  std::array<int, 4> mask;  // octets, first octet first
  std::array<int, 3> maskDots;
};

constexpr GroupIds kSource{1048, {1023, 1022, 1025, 1024}, 1003, 1057, 1029, 1030, 1031, 1044,
                           1052, 1050, 1054, {1027, 1026, 1032, 1028}, {1062, 1063, 1064}};
constexpr GroupIds kDestination{1049, {1033, 1034, 1035, 1036}, 1004, 1058, 1037, 1038, 1039, 1046,
                                1053, 1051, 1055, {1040, 1041, 1042, 1043}, {1066, 1065, 1067}};
}  // namespace ruledlg

// Address modes of a group: bit 0x01 the address is typed as octets (clear:
// a host name), then the mask: 0x02 class A, 0x04 class B, 0x08 class C,
// 0x10 single host, 0x20 typed in the mask fields.
namespace addrmode {
constexpr unsigned char kTyped = 0x01, kClassABit = 0x02, kClassBBit = 0x04, kClassCBit = 0x08,
                        kHostBit = 0x10, kNetmaskBit = 0x20;
constexpr unsigned char kHostName = 0x00, kClassA = 0x03, kClassB = 0x05, kClassC = 0x09,
                        kSingleHost = 0x11, kNetmask = 0x21;
}  // namespace addrmode
