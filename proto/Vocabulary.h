// Names and codes of actions, protocols and chains.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace action {
constexpr uint16_t kAccept = 0x0004;
constexpr uint16_t kConvert = 0x0204;
constexpr uint16_t kReject = 0x0100;
constexpr uint16_t kBlock = 0x0000;
}  // namespace action

namespace protocol {
constexpr uint16_t kAll = 0;
constexpr uint16_t kTcp = 1;
constexpr uint16_t kUdp = 2;
constexpr uint16_t kIcmp = 3;
constexpr uint16_t kMask = 0x0003;
}  // namespace protocol

namespace chain {
constexpr uint16_t kForward = 0;
constexpr uint16_t kInput = 1;
constexpr uint16_t kOutput = 2;
// Whenever all three chains are worked through, they come in this order.
constexpr uint16_t kOrder[3] = {kForward, kOutput, kInput};
}  // namespace chain

// Text to code: letter case is folded, the comparison is otherwise exact.
uint16_t ActionFromName(std::string_view name);
uint16_t ProtocolFromName(std::string_view name);
uint16_t ChainFromName(std::string_view name);

// Code to text.
std::string ActionName(uint16_t flags);
std::string ProtocolName(uint16_t code);
// Empty for a code that is no chain.
std::string ChainName(uint16_t code);
