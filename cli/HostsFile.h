// A list of gateways for pushes and drift reports: one HOST[:PORT] a line,
// '#' comments, and [group] lines that put the hosts after them in a group.
#pragma once
#include <string>
#include <vector>

struct FleetHost {
  std::string host;   // as typed, HOST[:PORT]
  std::string group;  // empty before the first [group] line
};

// Reads path; with group non-empty, only that group's hosts. False with why
// (naming the line) when the file cannot be read or a line is not a host.
bool ReadHostsFile(const std::string& path, const std::string& group, std::vector<FleetHost>& hosts,
                   std::string& why);
// The same from the file's text.
bool ParseHostsText(const std::string& text, const std::string& group,
                    std::vector<FleetHost>& hosts, std::string& why);
