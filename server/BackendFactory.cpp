/*
 * Picks the firewall backend by name from one table and starts it with the saved state.
 * OpenBackend gathers the input (users file check, state file, masquerading table) and passes it
 * to MakeBackend, which runs the matching row's make function. A state file or table that cannot
 * be used stops the start with an error, while a problem with the users file is only logged. The
 * small lookups at the end read the same table and need no running backend.
 */
#include "server/BackendFactory.h"

#include <linux/capability.h>

#include "base/FileIO.h"
#include "server/kernel/KernelBackend.h"
#include "server/backend/Log.h"
#include "server/MasqFile.h"
#include "server/backend/MemoryBackend.h"
#include "server/StateFile.h"
#include "server/StatePair.h"
#include "server/UsersFile.h"

namespace corvaned {
namespace {
using Make = std::unique_ptr<FirewallBackend> (*)(const DaemonOptions&, FirewallState,
                                                  std::vector<MasqEntry>, std::string& error);

// A new backend needs just a row in the table below: creation, the lookups and the list of names
// all follow from it.
struct BackendKind {
  const char* name;
  bool probation;
  bool filters;  // filters packets (and so IPv6 ones by the ipv6 setting)
  int capability;  // what the privileged part keeps
  Make make;
  const char* started;  // the start-up log line once it runs
};

// One line per backend.
const BackendKind kBackends[] = {
    {"memory", false, false, -1,
     [](const DaemonOptions&, FirewallState initial, std::vector<MasqEntry> masq,
        std::string&) -> std::unique_ptr<FirewallBackend> {
       // This one has no step that reports failure, so it leaves the error alone.
       return std::make_unique<MemoryBackend>(std::move(initial), std::move(masq));
     },
     "backend memory; warning: the firewall is kept in memory only and no packet is "
     "filtered (a gateway runs --backend kernel)"},
    {"kernel", true, true, CAP_NET_ADMIN,
     // NOLINTNEXTLINE(performance-unnecessary-value-param): every backend's signature
     [](const DaemonOptions& options, FirewallState initial, std::vector<MasqEntry>,
        std::string& error) -> std::unique_ptr<FirewallBackend> {
       KernelBackend::Settings settings;
       settings.previousPath = options.runtimeDir + "/previous-firewall";
       settings.ipv6 = options.ipv6Policies;
       return KernelBackend::Open(initial, settings, error);
     },
     "backend kernel: the kernel's firewall, nftables table ip corvane"},
};
}  // namespace

// The state and the table are moved into the backend, so the caller's values are used up once a
// name matches.
std::unique_ptr<FirewallBackend> MakeBackend(const DaemonOptions& options, FirewallState initial,
                                             std::vector<MasqEntry> masq, std::string& error) {
  for (const BackendKind& kind : kBackends) {
    if (options.backend != kind.name) continue;
    auto backend = kind.make(options, std::move(initial), std::move(masq), error);
    // The make function has set the error by now. Returning here keeps the start-up line out of
    // the log for a backend that did not start.
    if (!backend) return backend;
    LogLine(kind.started);
    if (kind.filters)
      LogLine(options.ipv6Policies
                  ? "IPv6: the chains' policies hold in table ip6 corvane; rules are IPv4 only"
                  : "IPv6: off; corvaned filters no IPv6 packet");
    return backend;
  }
  error = "unknown backend \"" + options.backend + "\" (known: " + BackendNames() + ")";
  return nullptr;
}

// Null means the daemon must not start, and the error then says why.
std::unique_ptr<FirewallBackend> OpenBackend(const DaemonOptions& options, std::string& error) {
  RemoveStaleTemporaries(options.usersPath);  // of an interrupted --add-user
  // Read again at a login once it changed, so it may still come; but say so now.
  if (const std::string problem = UsersFileProblem(options.usersPath); !problem.empty())
    LogLine("warning: " + problem + " (add one with corvaned --users " + options.usersPath +
            " --add-user NAME)");
  FirewallState state;
  if (!options.statePath.empty()) {
    // The pair is settled before the load, so that LoadStateFile reads what the settling left
    // behind.
    for (const std::string& note : SettleStatePair(options.statePath)) LogLine(note);
    switch (LoadStateFile(options.statePath, state, error)) {
      // A damaged state file is fatal, whereas a missing one is normal at a first start and leaves
      // the state at its defaults.
      case LoadState::kBad: error += "; refusing to start"; return nullptr;
      case LoadState::kMissing:
        LogLine("no state file " + options.statePath + " yet: empty chains, accept policies");
        break;
      case LoadState::kLoaded: LogLine("restored the firewall from " + options.statePath); break;
    }
  }
  std::vector<MasqEntry> masq;
  if (!options.masqPath.empty()) {
    std::string text;
    // Unlike the state file, a masquerading file that was named must exist. A failed read that
    // left the error empty is reported as a missing file.
    if (ReadWholeFile(options.masqPath, text, error) != FileRead::kOk) {
      if (error.empty()) error = "masquerading file " + options.masqPath + " does not exist";
      return nullptr;
    }
    if (!ParseMasqTable(text, masq, error)) {
      // The parser sees only the text, so the path is put in front of its message here.
      error = options.masqPath + ": " + error;
      return nullptr;
    }
  }
  return MakeBackend(options, std::move(state), std::move(masq), error);
}

bool IsBackendName(const std::string& name) {
  for (const BackendKind& kind : kBackends)
    if (name == kind.name) return true;
  return false;
}

// An unknown name gives -1, the same answer as a backend that needs no capability; IsBackendName
// tells the two apart.
int BackendCapability(const std::string& name) {
  for (const BackendKind& kind : kBackends)
    if (name == kind.name) return kind.capability;
  return -1;
}

// False for an unknown name too, as in BackendFilters below.
bool BackendNeedsProbation(const std::string& name) {
  for (const BackendKind& kind : kBackends)
    if (name == kind.name) return kind.probation;
  return false;
}

bool BackendFilters(const std::string& name) {
  for (const BackendKind& kind : kBackends)
    if (name == kind.name) return kind.filters;
  return false;
}

std::string BackendNames() {
  std::string names;
  // The names come in table order, joined as "memory, kernel".
  for (const BackendKind& kind : kBackends) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}
}  // namespace corvaned
