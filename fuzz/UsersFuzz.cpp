// The daemon's users file: any text parses, and the users it holds that can
// log in (a whole login hash) write back to a text that reads the same.
#include "FuzzSupport.h"
#include "server/RequestCodec.h"
#include "server/UsersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvaned::UserHashes users;
  for (auto& user : corvaned::ParseUsersText(fuzz::Text(data, size)))
    if (user.second.size() == corvaned::kLoginHashSize) users.push_back(user);
  fuzz::Require(corvaned::ParseUsersText(corvaned::FormatUsersText(users)) == users,
                "users read back as written");
  return 0;
}
