// Credentials for unattended runs over many gateways: a file of
//   PATTERN USER PASSWORD
// lines, where PATTERN is a host as given (HOST[:PORT]), a [group] of the
// hosts file, or * for any other; '#' starts a comment line. The password
// is the rest of the line. The file must be the user's own and readable by
// nobody else, as ssh asks of its keys.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/GatewaySession.h"

class Credentials {
 public:
  // False with why when the file cannot be read, is not owner-only, or a
  // line is not PATTERN USER PASSWORD.
  bool Load(const std::string& path, std::string& why);
  bool Parse(const std::string& text, std::string& why);
  // The identity for host of group: the host's own line, else its group's,
  // else the * line.
  std::optional<Identity> For(const std::string& host, const std::string& group) const;

 private:
  struct Entry {
    std::string pattern;
    Identity id;
  };
  std::vector<Entry> m_entries;
};

// ~/.config/corvane/credentials (XDG_CONFIG_HOME when set).
std::string DefaultCredentialsPath();
