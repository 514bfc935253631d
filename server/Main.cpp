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
#include "base/FileIO.h"
#include "server/AddUser.h"
#include "server/BackendFactory.h"
#include "server/ChangeRecorder.h"
#include "server/DaemonContext.h"
#include "server/DaemonOptions.h"
#include "server/EventLoop.h"
#include "server/History.h"
#include "server/Listener.h"
#include "server/backend/Log.h"
#include "server/Probation.h"
#include "server/MasqFile.h"
#include "server/StateFile.h"
#include "server/StatePair.h"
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
  return 2;
}

std::string HostName() {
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
  if (options.addUser) return RunAddUser(options.usersPath, *options.addUser);
  if (options.usersPath.empty()) return UsageError("no users file given (--users FILE)");
  RemoveStaleTemporaries(options.usersPath);  // of an interrupted --add-user
  // Read again at a login once it changed, so it may still come; but say so now.
  if (const std::string problem = UsersFileProblem(options.usersPath); !problem.empty())
    LogLine("warning: " + problem + " (add one with corvaned --users " + options.usersPath +
            " --add-user NAME)");

  FirewallState state;
  if (!options.statePath.empty()) {
    for (const std::string& note : SettleStatePair(options.statePath)) LogLine(note);
    switch (LoadStateFile(options.statePath, state, error)) {
      case LoadState::kBad: return Fail(error + "; refusing to start");
      case LoadState::kMissing:
        LogLine("no state file " + options.statePath + " yet: empty chains, accept policies");
        break;
      case LoadState::kLoaded: LogLine("restored the firewall from " + options.statePath); break;
    }
  }
  std::vector<MasqEntry> masq;
  if (!options.masqPath.empty()) {
    std::string text;
    if (ReadWholeFile(options.masqPath, text, error) != FileRead::kOk)
      return Fail(error.empty() ? "masquerading file " + options.masqPath + " does not exist"
                                : error);
    if (!ParseMasqTable(text, masq, error)) return Fail(options.masqPath + ": " + error);
  }

  auto backend = MakeBackend(options, std::move(state), std::move(masq), error);
  if (!backend) return Fail(error);

  // The firewall the daemon serves from now on (the kernel's, where it adopted it).
  History history(HistoryFolder(options.statePath), options.history);
  FirewallState serving;
  if (const BackendResult r = backend->Snapshot(serving); !r.ok())
    return Fail("cannot read the firewall: " + r.message);
  if (!history.Open(serving, static_cast<int64_t>(std::time(nullptr)), error))
    LogLine("warning: " + error + "; the revisions are kept in memory until corvaned stops");
  ChangeRecorder recorder(*backend, history);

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
  DaemonContext context{options, *backend, budget, HostName(), {}};
  context.recorder = &recorder;
  EventLoop loop;
  if (!loop.Open(error)) return Fail(error);
  std::optional<Probation> probation;
  if (BackendNeedsProbation(options.backend))
    context.probation = &probation.emplace(*backend, loop, options.confirmSeconds, &recorder);
  {
    Listener listener(context, loop);
    if (!listener.Open(error)) return Fail(error);
    const bool served = listener.Serve(stopFd.Get(), error);
    // Also when the loop failed: what is still on probation goes back.
    if (probation) probation->Stop();
    if (!served) return Fail(error);
  }
  LogLine("stopped");
  return 0;
}
