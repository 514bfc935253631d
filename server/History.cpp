/*
 * Keeps numbered snapshots of the firewall, on disk or in memory, with one mutex over the shared
 * lists. Open loads what the folder holds and sets m_latest, the state the next change is compared
 * with, so it comes before Record. Record diffs the new firewall against m_latest, stores it and
 * trims the list to the limit. An empty m_folder selects memory: Store then writes nothing, and
 * m_inMemory runs parallel to m_infos.
 */
#include "server/History.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/FileIO.h"
#include "proto/FirewallDiff.h"

namespace corvaned {
namespace {
std::string Path(const std::string& folder, uint32_t number) {
  return folder + "/" + RevisionFileName(number);
}

bool MakeFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  struct stat st {};
  if (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Revisions hold the whole firewall: nobody else may read them.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
      error = folder + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  error = folder + ": " + std::strerror(errno);
  return false;
}

// The numbers of the revision files in the folder, in order.
bool ListNumbers(const std::string& folder, std::vector<uint32_t>& numbers, std::string& error) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* e = readdir(dir))
    if (const auto n = RevisionFileNumber(e->d_name)) numbers.push_back(*n);
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return true;
}
}  // namespace

// "/var/lib/d/state" gives "/var/lib/d/history", a bare "state" gives "./history", and "/state"
// gives "/history".
std::string HistoryFolder(const std::string& statePath) {
  if (statePath.empty()) return {};
  const auto slash = statePath.rfind('/');
  return (slash == std::string::npos ? std::string(".") : statePath.substr(0, slash)) + "/history";
}

History::History(std::string folder, size_t limit) : m_folder(std::move(folder)), m_limit(limit) {}

bool History::Open(const FirewallState& current, int64_t now, std::string& error) {
  {
    // Held for this block only: Record below locks the same mutex, which is not recursive.
    const std::lock_guard lock(m_mutex);
    m_latest = current;
    if (m_limit == 0) m_folder.clear();  // nothing to keep: no folder either
    if (!m_folder.empty()) {
      std::vector<uint32_t> numbers;
      // Clearing the name is the whole fallback to memory; error keeps the reason for the caller.
      if (!MakeFolder(m_folder, error) || !ListNumbers(m_folder, numbers, error)) m_folder.clear();
      std::optional<Revision> newest;
      for (const uint32_t n : numbers) {
        const std::string path = Path(m_folder, n);
        RemoveStaleTemporaries(path);
        std::string bytes, why;
        std::optional<Revision> r;
        if (ReadWholeFile(path, bytes, why) == FileRead::kOk) r = DecodeRevision(bytes);
        // A revision that does not read is left where it is, but is no revision.
        if (!r || r->info.number != n) continue;
        m_infos.push_back(r->info);
        newest = std::move(r);
      }
      if (newest) {
        // Replaces the current firewall set above, so Record's diff shows what changed since the
        // newest stored revision.
        m_latest = newest->firewall;
        m_next = newest->info.number + 1;
      }
      while (m_infos.size() > m_limit) DropOldest();
      if (newest && m_latest == current) return true;
    }
  }
  const Recorded r = Record({"", "-", "firewall at start"}, current, now);
  // An error from the folder survives a successful Record, so the result can be false although the
  // first revision was kept in memory.
  if (!r.error.empty()) error = r.error;
  return error.empty();
}

History::Recorded History::Record(const ChangeAuthor& author, const FirewallState& after,
                                  int64_t now) {
  const std::string& note = author.note;
  const std::lock_guard lock(m_mutex);
  Recorded out;
  out.diff = DiffFirewalls(m_latest, after);
  out.summary = DiffSummary(out.diff);
  // With no revision yet, an empty diff is still recorded: Open has just set m_latest to this same
  // firewall, and the history needs a starting point.
  const bool first = m_infos.empty() && m_next == 1;
  if (out.diff.Empty() && !first) return out;
  if (!note.empty()) out.summary = out.diff.Empty() ? note : note + ": " + out.summary;
  m_latest = after;
  if (m_limit == 0) return out;
  Revision r{{m_next, now, author.user, author.address, out.summary}, after};
  // The number is used up only after a successful write: if storing 7 fails, the next revision is
  // tried as 7 again.
  if (!Store(r, out.error)) return out;
  out.number = m_next++;
  m_infos.push_back(r.info);
  if (m_folder.empty()) m_inMemory.push_back(after);
  while (m_infos.size() > m_limit) DropOldest();
  return out;
}

bool History::Store(const Revision& r, std::string& error) {
  if (m_folder.empty()) return true;
  return WriteFileAtomically(Path(m_folder, r.info.number), EncodeRevision(r), 0600, error);
}

// The caller holds the lock and m_infos is not empty. The info goes last because the file name
// comes from its number.
void History::DropOldest() {
  if (!m_folder.empty()) unlink(Path(m_folder, m_infos.front().number).c_str());
  else m_inMemory.pop_front();
  m_infos.pop_front();
}

std::vector<RevisionInfo> History::List() const {
  const std::lock_guard lock(m_mutex);
  return {m_infos.begin(), m_infos.end()};
}

std::optional<Revision> History::Fetch(uint32_t number) const {
  const std::lock_guard lock(m_mutex);
  const auto it = std::find_if(m_infos.begin(), m_infos.end(),
                               [&](const RevisionInfo& i) { return i.number == number; });
  if (it == m_infos.end()) return std::nullopt;
  // Both deques grow and shrink together, so positions match: with revisions 5, 6 and 7 held,
  // number 6 is at offset 1 in each.
  if (m_folder.empty()) return Revision{*it, m_inMemory[static_cast<size_t>(it - m_infos.begin())]};
  std::string bytes, why;
  if (ReadWholeFile(Path(m_folder, number), bytes, why) != FileRead::kOk) return std::nullopt;
  return DecodeRevision(bytes);
}
}  // namespace corvaned
