/*
 * Reads a list of gateways line by line, with # comments and [NAME] group headers, and keeps the
 * hosts of one group or of all. ReadHostsFile loads the text and puts the path before the line
 * errors of ParseHostsText.
 */
#include "cli/HostsFile.h"

#include <sstream>

#include "base/FileIO.h"
#include "cli/Operands.h"

namespace {
std::string Trimmed(const std::string& s) {
  // Counting \r as blank lets files with CRLF line ends through.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}
}  // namespace

bool ParseHostsText(const std::string& text, const std::string& group,
                    std::vector<FleetHost>& hosts, std::string& why) {
  std::istringstream in(text);
  std::string line, current;
  // With no group asked for there is none to miss.
  bool groupSeen = group.empty();
  for (size_t number = 1; std::getline(in, line); ++number) {
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.front() == '[') {
      // The size test refuses "[]", which has no name.
      if (line.back() != ']' || line.size() < 3) {
        why = where + "a group is written [NAME]";
        return false;
      }
      current = Trimmed(line.substr(1, line.size() - 2));
      groupSeen = groupSeen || current == group;
      continue;
    }
    if (line.find_first_of(" \t") != std::string::npos) {
      why = where + "one HOST[:PORT] a line";
      return false;
    }
    if (const std::string bad = CheckHostName(line); !bad.empty()) {
      why = where + bad;
      return false;
    }
    // Hosts above the first header have an empty group, so they are left out when one is named.
    // Lines of other groups are still checked.
    if (group.empty() || current == group) hosts.push_back({line, current});
  }
  if (!groupSeen) {
    why = "no group [" + group + "]";
    return false;
  }
  return true;
}

bool ReadHostsFile(const std::string& path, const std::string& group, std::vector<FleetHost>& hosts,
                   std::string& why) {
  std::string text;
  switch (ReadWholeFile(path, text, why)) {
    case FileRead::kOk: break;
    case FileRead::kMissing: why = path + ": no such file"; return false;
    // Here why is left as ReadWholeFile set it.
    case FileRead::kFailed: return false;
  }
  if (!ParseHostsText(text, group, hosts, why)) {
    why = path + ": " + why;
    return false;
  }
  return true;
}
