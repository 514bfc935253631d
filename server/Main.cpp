// corvaned: the Corvane gateway daemon.
#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "CorvaneVersion.h"
#include "server/AddUser.h"
#include "server/BackendFactory.h"
#include "server/DaemonContext.h"
#include "server/DaemonOptions.h"
#include "server/EventLoop.h"
#include "server/Listener.h"
#include "server/NetworkHalf.h"
#include "server/backend/Log.h"
#include "server/privsep/PrivilegeSeparation.h"
#include "server/PrivilegedService.h"
#include "server/Probation.h"
#include "server/ServerKey.h"
#include "server/UsersFile.h"
#include "base/UniqueFd.h"

using namespace corvaned;

namespace {
int Fail(const std::string& message) {
  std::fprintf(stderr, "corvaned: %s\n", message.c_str());
  return 1;
}

// A command line or configuration that cannot run: the error and one hint.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "corvaned: %s\nsee corvaned --help\n", message.c_str());
  // Exit status 2 tells a command line that cannot run from the 1 that Fail returns.
  return 2;
}

std::string HostName() {
  // Zeroed, and one byte is held back from gethostname, so the name is terminated even when it
  // fills the buffer. On failure the host name is empty.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
}  // namespace

int main(int argc, char** argv) {
  // One allocation arena per connection thread kept what a guessing flood
  // made them take (7 to 74 MB); two serve every thread as fast here.
  mallopt(M_ARENA_MAX, 2);
  DaemonOptions options;
  std::string error;
  if (argc < 2) return UsageError("no options given: at least --users FILE");
  if (!ParseOptions(argc - 1, argv + 1, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs("corvaned " CORVANE_VERSION "\n", stdout);
    return 0;
  }
  if (options.addUser) return RunAddUser(options.usersPath, *options.addUser, options.legacyUser);
  if (options.legacyUser) return UsageError("--legacy goes with --add-user NAME");
  if (options.fingerprint) {
    if (options.usersPath.empty() && options.tlsKeyPath.empty())
      return UsageError("--fingerprint needs --config FILE, --users FILE or --tls-key FILE");
    bool made = false;
    const auto tls = ServerTls::LoadOrMake(TlsKeyPath(options), made, error);
    if (!tls) return Fail(error);
    if (made) std::fprintf(stderr, "corvaned: made a new TLS key in %s\n", TlsKeyPath(options).c_str());
    std::printf("%s\n", tls->Fingerprint().c_str());
    return 0;
  }
  if (options.usersPath.empty()) return UsageError("no users file given (--users FILE)");
  if (!IsBackendName(options.backend))
    return Fail("unknown backend \"" + options.backend + "\" (known: " + BackendNames() + ")");
  const std::optional<NetworkUser> user = ChooseNetworkUser(options.user, error);
  if (!user) return Fail(error);

  // The daemon's TLS key, read while this process may still read it.
  std::unique_ptr<ServerTls> tls;
  if (options.tls != TlsMode::kOff) {
    bool made = false;
    tls = ServerTls::LoadOrMake(TlsKeyPath(options), made, error);
    if (!tls) return Fail(error + "; refusing to start (tls = off serves without TLS)");
    if (made) LogLine("made a new TLS key in " + TlsKeyPath(options));
    LogLine("TLS key fingerprint " + tls->Fingerprint());
  }

  // The privileged part opens the backend and owns the users file and the
  // state files; this process keeps only the network.
  PrivilegedSetup setup;
  setup.capability = BackendCapability(options.backend);
  setup.open = [&options](std::string& why) -> std::unique_ptr<PrivilegedPart> {
    auto backend = OpenBackend(options, why);
    if (!backend) return nullptr;
    auto service = std::make_unique<PrivilegedService>(
        std::move(backend),
        PrivilegedService::Files{options.usersPath, options.statePath, HostName()});
    if (!service->KeepHistory(HistoryFolder(options.statePath), options.history, why))
      return nullptr;
    return service;
  };
  auto part = StartPrivilegedPart(setup, error);
  if (!part) return Fail(error);
  UniqueFd localFd;
  if (!options.localSocket.empty() && !(localFd = BindLocalSocket(options, error)).Valid())
    return Fail(error);

  // Signals arrive through a descriptor, so every thread but the event loop
  // can ignore them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const UniqueFd stopFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));
  if (!stopFd.Valid()) return Fail("cannot watch for signals");

  LoginBudgetLimits budgetLimits;
  budgetLimits.perAddress = options.loginBudget;
  budgetLimits.perNetwork = options.loginBudgetNetwork;
  budgetLimits.overallPerSecond = options.loginRate;
  budgetLimits.window = std::chrono::duration_cast<LoginBudget::Clock::duration>(
      std::chrono::duration<double>(options.loginWindow));
  LoginBudget budget(budgetLimits);
  DaemonContext context{options, *part, budget};
  if (tls) context.tls = tls->Context();
  EventLoop loop;
  if (!loop.Open(error)) return Fail(error);
  std::optional<Probation> probation;
  if (BackendNeedsProbation(options.backend))
    context.probation = &probation.emplace(*part, loop, options.confirmSeconds);
  // Without its privileged part the daemon can do nothing right: it stops,
  // with a failure, so that a supervisor starts it again.
  bool partEnded = false;
  loop.Watch(part->ChildFd(), [&] {
    if (partEnded) return;
    partEnded = true;
    LogLine("the privileged part of corvaned " + part->Reap() + "; stopping");
    loop.Quit();
  });
  // The local socket's users have budgets of their own, one per uid.
  LoginBudgetLimits localLimits = budgetLimits;
  localLimits.perNetwork = localLimits.perAddress;
  localLimits.networkMask = 0xFFFFFFFF;
  LoginBudget localBudget(localLimits);
  std::optional<Listener> local;
  if (!options.localSocket.empty()) {
    context.localBudget = &localBudget;
    if (!local.emplace(context, loop, true).OpenLocal(std::move(localFd), error))
      return Fail(error);
    local->Start();
  }
  {
    Listener listener(context, loop);
    if (!listener.Open(error)) return Fail(error);
    // Listening, the network half gives up root before the first client.
    const std::string entered = NetworkHalfText(*user);
    if (!EnterNetworkHalf(*user, error)) return Fail("cannot give up root: " + error);
    LogLine(entered);
    const bool served = listener.Serve(stopFd.Get(), error);
    if (local) local.reset();  // its sessions end before what they use
    // Also when the loop failed: what is still on probation goes back (or,
    // without the privileged part, at the next start).
    if (probation && !partEnded) probation->Stop();
    if (!served) return Fail(error);
  }
  probation.reset();
  if (partEnded) return 1;
  if (!part->Stop()) return Fail("the privileged part of corvaned did not stop in order");
  LogLine("stopped");
  return 0;
}
