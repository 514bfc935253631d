// What our daemon reports of itself to our clients (kind capability::kStatus):
// the backend, the probation time, what holds for IPv6, and the base chains
// of other tables that filter the same packets. On the wire it is one text
// line per 0x84 answer, fields separated by tabs, then 0x88.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A base chain of a table not the daemon's, on a hook the daemon uses.
struct OtherFilter {
  std::string family;  // "ip", "ip6", "inet"
  std::string table;
  std::string chain;
  std::string hook;    // "input", "output", "forward", "postrouting"
  int priority = 0;
  std::string policy;  // "accept", "drop"
  bool operator==(const OtherFilter&) const = default;
};

struct GatewayStatus {
  std::string backend;   // "kernel", "memory"
  bool filters = false;  // the backend filters packets at all
  double probationSeconds = 0;  // 0: changes are not on probation
  std::string ipv6;      // "policies", "off", "none" (a backend that filters nothing)
  std::vector<OtherFilter> otherFilters;
  bool operator==(const GatewayStatus&) const = default;
};

// "table inet filter, chain forward (hook forward, priority 0, policy accept)"
std::string DescribeFilter(const OtherFilter& f);

// The lines of the answer, each short enough for one packet's payload.
std::vector<std::string> EncodeStatusLines(const GatewayStatus& status);
// From the lines of an answer; none when one is malformed. Lines of kinds
// it does not know are passed over, for later daemons.
std::optional<GatewayStatus> ParseStatusLines(const std::vector<std::string>& lines);
