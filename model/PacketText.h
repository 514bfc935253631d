// Packets and analysis findings as people type and read them: what the
// "Test a packet" dialog and corvane-cli's trace and lint share.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/RuleMatcher.h"
#include "model/RuleShadowing.h"

// "tcp", "udp", "icmp" (any letter case) or an IP protocol number 0 to 255.
std::optional<uint8_t> ParseIpProtocol(std::string_view text);
// Four decimal octets, nothing else.
std::optional<IPv4> ParseDottedQuad(std::string_view text);
// Decimal digits, 0 to 65535.
std::optional<uint16_t> ParsePortNumber(std::string_view text);
// The address of a dotted quad, else of a host name through the resolver in
// force (its first IPv4 address).
std::optional<IPv4> ResolvePacketAddress(const std::string& text);

// "tcp", "udp", "icmp" or "protocol 47".
std::string IpProtocolText(uint8_t protocol);

// What a shadowed rule's tooltip and lint line say: "Redundant: rule 2
// (accept) takes all its packets first", "Never takes effect: rules 1
// (block) and 3 (accept) take all its packets first". Rule numbers from 1.
std::string ShadowNote(const ShadowFinding& finding, std::span<const RuleEntry> rules);
