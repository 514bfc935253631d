// The revisions of the firewall: every kept change, numbered, with who made
// it and the whole firewall after it. Bounded (the oldest go first), kept in
// a folder of the state directory, one owner-only file per revision written
// atomically, so they survive a restart; without a folder they are kept in
// memory for the daemon's run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proto/FirewallDiff.h"
#include "server/backend/ChangeAuthor.h"
#include "server/backend/Revision.h"

namespace corvaned {
class History {
 public:
  // limit 0 keeps no revision at all.
  History(std::string folder, size_t limit);

  // Reads the folder (made, owner-only, when missing). The firewall the
  // daemon starts with becomes a revision of its own when it is not the
  // latest one's (the first start, or a state changed while the daemon was
  // away). False with error when the folder cannot be used: the revisions
  // are then kept in memory.
  bool Open(const FirewallState& current, int64_t now, std::string& error);

  struct Recorded {
    uint32_t number = 0;  // 0: nothing recorded, the firewall is the latest revision's
    std::string summary;  // what changed since the latest revision
    FirewallDiff diff;
    std::string error;    // set when the revision could not be written
  };
  // A change was kept and the firewall is now `after`. The author's note,
  // when given, leads the summary ("revert to revision 3: ...").
  Recorded Record(const ChangeAuthor& author, const FirewallState& after, int64_t now);

  // Oldest first.
  std::vector<RevisionInfo> List() const;
  std::optional<Revision> Fetch(uint32_t number) const;
  // The folder, for the log; empty when revisions live in memory.
  const std::string& Folder() const { return m_folder; }

 private:
  bool Store(const Revision& r, std::string& error);
  void DropOldest();

  std::string m_folder;
  const size_t m_limit;
  mutable std::mutex m_mutex;
  std::deque<RevisionInfo> m_infos;
  std::deque<FirewallState> m_inMemory;  // without a folder: each revision's firewall
  FirewallState m_latest;
  uint32_t m_next = 1;
};

// The history folder for a state file: "history" beside it; empty without a
// state file.
std::string HistoryFolder(const std::string& statePath);
}  // namespace corvaned
