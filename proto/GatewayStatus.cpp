/*
 * Turns a gateway's status into tab-separated text lines and back. The first field names the kind
 * of line and, with the number of fields, decides how ParseStatusLines reads it, so encoder and
 * parser have to agree on both. Text passes through Field on the way out, which leaves no tab
 * inside a value and lets Split cut at every tab without escaping.
 */
#include "proto/GatewayStatus.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "proto/Packet.h"

namespace {
constexpr size_t kMaxName = 40;  // nft names are short; a longer one is cut

// A field as it travels: printable ASCII without tabs, bounded.
std::string Field(const std::string& text) {
  std::string out;
  // A space becomes '?' too, as does any byte from 0x80 up, whether char is signed or not.
  for (const char c : text.substr(0, kMaxName)) out += (c > ' ' && c < 0x7F) ? c : '?';
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  // What follows the last tab counts even when empty, so there is at least one field and f[0] is
  // valid for an empty line.
  fields.push_back(line.substr(start));
  return fields;
}

bool ParseInt(const std::string& text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up: "12x" fails, although out then already holds 12.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::string DescribeFilter(const OtherFilter& f) {
  return "table " + f.family + " " + f.table + ", chain " + f.chain + " (hook " + f.hook +
         ", priority " + std::to_string(f.priority) + ", policy " + f.policy + ")";
}

std::vector<std::string> EncodeStatusLines(const GatewayStatus& s) {
  char tenths[32];
  // Sent as whole tenths, so 2.5 seconds travels as 25.
  std::snprintf(tenths, sizeof tenths, "%ld", std::lround(s.probationSeconds * 10));
  std::vector<std::string> lines = {
      "backend\t" + Field(s.backend) + "\t" + (s.filters ? "filters" : "filters-nothing"),
      std::string("probation\t") + tenths,
      "ipv6\t" + Field(s.ipv6),
  };
  for (const OtherFilter& f : s.otherFilters)
    lines.push_back("filter\t" + Field(f.family) + "\t" + Field(f.table) + "\t" + Field(f.chain) +
                    "\t" + Field(f.hook) + "\t" + std::to_string(f.priority) + "\t" +
                    Field(f.policy));
  static_assert(8 + 5 * kMaxName + 6 + 12 <= packet::kMaxPayload);
  return lines;
}

std::optional<GatewayStatus> ParseStatusLines(const std::vector<std::string>& lines) {
  GatewayStatus s;
  bool backend = false;
  for (const std::string& line : lines) {
    const auto f = Split(line);
    if (f[0] == "backend" && f.size() == 3) {
      s.backend = f[1];
      s.filters = f[2] == "filters";
      backend = true;
    } else if (f[0] == "probation" && f.size() == 2) {
      int tenths = 0;
      if (!ParseInt(f[1], tenths) || tenths < 0) return std::nullopt;
      s.probationSeconds = tenths / 10.0;
    } else if (f[0] == "ipv6" && f.size() == 2) {
      s.ipv6 = f[1];
    } else if (f[0] == "filter" && f.size() == 7) {
      OtherFilter o{f[1], f[2], f[3], f[4], 0, f[6]};
      if (!ParseInt(f[5], o.priority)) return std::nullopt;
      s.otherFilters.push_back(std::move(o));
    } else if (f[0] == "backend" || f[0] == "probation" || f[0] == "ipv6" || f[0] == "filter") {
      // A known kind with the wrong number of fields voids the whole answer.
      return std::nullopt;
    }
  }
  // Only the backend line is required; the others leave their defaults when absent.
  if (!backend) return std::nullopt;
  return s;
}
