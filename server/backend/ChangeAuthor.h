// Who made a change: the logged-in user and the client's address, as the
// log, the audit trail and the revisions name them.
#pragma once
#include <string>

namespace corvaned {
struct ChangeAuthor {
  std::string user;     // printable; empty before a login
  std::string address;  // dotted decimal
  // What the change is where its difference does not say it ("revert to
  // revision 3"); leads its revision's summary.
  std::string note;
  std::string Who() const { return user.empty() ? address : user + "@" + address; }
};
}  // namespace corvaned
