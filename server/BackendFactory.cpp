#include "server/BackendFactory.h"

#include "server/kernel/KernelBackend.h"
#include "server/backend/Log.h"
#include "server/backend/MemoryBackend.h"
#include "server/privsep/PrivilegeSeparation.h"

namespace corvaned {
namespace {
using Make = std::unique_ptr<FirewallBackend> (*)(const DaemonOptions&, FirewallState,
                                                  std::vector<MasqEntry>, std::string& error);

struct BackendKind {
  const char* name;
  bool probation;
  bool filters;  // filters packets (and so IPv6 ones by the ipv6 setting)
  Make make;
  const char* started;  // the start-up log line once it runs
};

// One line per backend.
const BackendKind kBackends[] = {
    {"memory", false, false,
     [](const DaemonOptions&, FirewallState initial, std::vector<MasqEntry> masq,
        std::string&) -> std::unique_ptr<FirewallBackend> {
       return std::make_unique<MemoryBackend>(std::move(initial), std::move(masq));
     },
     "backend memory; warning: the firewall is kept in memory only and no packet is "
     "filtered (a gateway runs --backend kernel)"},
    {"kernel", true, true,
     // NOLINTNEXTLINE(performance-unnecessary-value-param): every backend's signature
     [](const DaemonOptions& options, FirewallState initial, std::vector<MasqEntry>,
        std::string& error) -> std::unique_ptr<FirewallBackend> {
       KernelBackend::Settings settings;
       settings.previousPath = options.runtimeDir + "/previous-firewall";
       settings.ipv6 = options.ipv6Policies;
       auto backend = StartPrivilegedPart(
           [&](std::string& why) { return KernelBackend::Open(initial, settings, why); }, error);
       if (backend && !DropAllCapabilities(error)) return nullptr;
       return backend;
     },
     "backend kernel: the kernel's firewall, nftables table ip corvane"},
};
}  // namespace

std::unique_ptr<FirewallBackend> MakeBackend(const DaemonOptions& options, FirewallState initial,
                                             std::vector<MasqEntry> masq, std::string& error) {
  for (const BackendKind& kind : kBackends) {
    if (options.backend != kind.name) continue;
    auto backend = kind.make(options, std::move(initial), std::move(masq), error);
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
  for (const BackendKind& kind : kBackends) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}
}  // namespace corvaned
