// push to many gateways, and drift: one document against many gateways.
// Each gateway is a run of corvane-cli of its own (cli/Fleet.h); this file
// chooses the gateways and their identities, and sums the runs up.
#include <unistd.h>

#include <iomanip>
#include <sstream>

#include "cli/CommandContext.h"
#include "cli/Credentials.h"
#include "cli/ExitStatus.h"
#include "cli/Fleet.h"
#include "cli/FleetCommands.h"
#include "cli/HostsFile.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"

namespace {
// What became of a gateway, as the summary names it.
const char* PushResult(const FleetRun& run) {
  // A run that never finished has no exit status to judge, so the state is looked at before the
  // status.
  if (run.state != FleetRun::State::kDone) return "not tried";
  switch (run.status) {
    case exitstatus::kSuccess: return "kept";
    case exitstatus::kUndone: return "reverted";
    case exitstatus::kNotMade: return "refused";
    default: break;
  }
  // The exit status does not tell an unreachable gateway from other failures, so the run's own
  // error text decides. These phrases must match what the run prints; if the wording changes
  // there, the result here becomes "failed".
  if (run.err.find("Unable to connect to host") != std::string::npos ||
      run.err.find("not allowed to connect") != std::string::npos ||
      run.err.find("did not answer") != std::string::npos)
    return "unreachable";
  return "failed";
}

// A difference is a result of its own here, not a failure. Any status besides the two named, such
// as the 127 of a run whose program could not be executed, counts as failed.
const char* DriftResult(const FleetRun& run) {
  if (run.state != FleetRun::State::kDone) return "not tried";
  switch (run.status) {
    case exitstatus::kSuccess: return "in step";
    case exitstatus::kDifferent: return "differs";
    default: return "failed";
  }
}

// The run's last line on standard error: why it failed.
std::string Reason(const FleetRun& run) {
  // Trailing line ends go first, or the last line would be empty: "a\nb\n" gives "b". Text without
  // a line break is returned whole, and empty text stays empty.
  std::string text = run.err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Two decimals, so 1534 ms reads "1.53 s".
std::string Seconds(std::chrono::milliseconds ms) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(2) << static_cast<double>(ms.count()) / 1000 << " s";
  return s.str();
}

// The gateways: the operands after the document, or --hosts FILE [--group].
bool ChooseHosts(CommandContext& ctx, std::vector<FleetHost>& hosts, int& status) {
  // Operand 0 is the document, so the gateways start at 1. They have no group.
  for (size_t i = 1; i < ctx.args.operands.size(); ++i) hosts.push_back({ctx.args.operands[i], {}});
  if (const auto file = ctx.args.Get("hosts")) {
    std::string why;
    if (!ReadHostsFile(*file, ctx.args.Get("group").value_or(""), hosts, why)) {
      ctx.err << "corvane-cli: " << why << '\n';
      status = exitstatus::kFailed;
      return false;
    }
  } else if (ctx.args.Has("group")) {
    status = ctx.UsageError("--group chooses from the hosts of --hosts FILE");
    return false;
  }
  // One bad name stops the whole command here, before identities are chosen and before any run
  // starts.
  for (const FleetHost& h : hosts)
    if (const std::string bad = CheckHostName(h.host); !bad.empty()) {
      status = ctx.UsageError(bad);
      return false;
    }
  return true;
}

// Each gateway's identity: its line of the credentials file, else the one
// identity of --user / CORVANE_USER and the password asked once.
bool ChooseIdentities(CommandContext& ctx, const std::vector<FleetHost>& hosts,
                      std::vector<FleetTask>& tasks, int& status) {
  Credentials credentials;
  const auto path = ctx.args.Get("credentials");
  const std::string file = path.value_or(DefaultCredentialsPath());
  std::string why;
  // A file named with --credentials has to load. The default file is optional: when it does not
  // exist the credentials stay empty and each gateway takes the common identity.
  if ((path || access(file.c_str(), F_OK) == 0) && !credentials.Load(file, why)) {
    ctx.err << "corvane-cli: " << why << '\n';
    status = exitstatus::kFailed;
    return false;
  }
  for (const FleetHost& h : hosts) {
    FleetTask task;
    task.host = h.host;
    // --user on the command line outranks the file, even for a gateway that has a line there. The
    // common identity is asked for only when some gateway needs it, so a file that covers them all
    // causes no question.
    if (auto id = credentials.For(h.host, h.group); id && !ctx.args.Has("user")) {
      task.id.user = id->user;
      task.id.password = id->password;
    } else if (const Identity* common = ctx.RequireIdentity()) {
      task.id.user = common->user;
      task.id.password = common->password;
    } else {
      status = exitstatus::kUsage;
      return false;
    }
    // Tasks keep the order of hosts, and RunFleet keeps the order of tasks. The summaries rely on
    // this when they pair tasks[i].host with runs[i].
    tasks.push_back(std::move(task));
  }
  return true;
}

// What each run passes on of this command line.
std::vector<std::string> CommonArgs(const CommandContext& ctx) {
  // --hosts, --jobs and --canary are left out because this process acts on them; a run that got
  // --hosts would itself count as a fleet run. The identity is left out because it travels in the
  // environment.
  std::vector<std::string> args;
  if (const auto t = ctx.args.Get("timeout")) args.insert(args.end(), {"--timeout", *t});
  if (ctx.args.lockStep) args.push_back("--lock-step");
  // How each run trusts its gateway's key, as one run would.
  if (const auto f = ctx.args.Get("fingerprint")) args.insert(args.end(), {"--fingerprint", *f});
  if (ctx.args.acceptNew) args.push_back("--accept-new");
  if (ctx.args.clear) args.push_back("--clear");
  return args;
}

// Reads a count option into value, or takes fallback when the option is absent. On a bad number it
// reports the usage error, puts its status in status and returns false.
bool ReadCount(CommandContext& ctx, const char* name, size_t fallback, size_t& value,
               int& status) {
  value = fallback;
  const auto text = ctx.args.Get(name);
  if (!text) return true;
  size_t used = 0;
  unsigned long n = 0;
  try {
    // used is how many characters were read: "12x" gives 2 of 3 and is refused. A number too large
    // for the type throws, which sets used to 0 and is refused as well. "-1" wraps round to a huge
    // value and fails the 4096 limit.
    n = std::stoul(*text, &used);
  } catch (...) {
    used = 0;
  }
  if (used != text->size() || n > 4096 || (n == 0 && std::string(name) == "jobs")) {
    status = ctx.UsageError("--" + std::string(name) + " takes a whole number" +
                            (std::string(name) == "jobs" ? " from 1 to 4096" : " up to 4096"));
    return false;
  }
  value = n;
  return true;
}

// On a terminal, one line that says how far the run is.
std::function<void(const std::vector<FleetRun>&)> ProgressLine(
    CommandContext& ctx, const std::string& command,
    const std::function<bool(const FleetRun&)>& failed) {
  // An empty function means no progress; RunFleet tests for that before each call.
  if (!isatty(STDERR_FILENO) || ctx.args.quiet) return {};
  // ctx is held by reference and must outlive the plan. failed is a copy, so a plan's own failed
  // has to be set before this function is called, or the line would count by the old rule.
  return [&ctx, command, failed](const std::vector<FleetRun>& runs) {
    size_t done = 0, bad = 0, running = 0, left = 0;
    for (const FleetRun& r : runs) {
      if (r.state == FleetRun::State::kRunning) ++running;
      else if (r.state == FleetRun::State::kNotTried) ++left;
      else if (failed(r)) ++bad;
      else ++done;
    }
    // The carriage return writes over the previous line, and the escape code clears what a longer
    // one left behind.
    ctx.err << "\r" << command << ": " << done << " done, " << bad << " failed, " << running
            << " running, " << left << " left\033[K" << std::flush;
  };
}

// The same condition as in ProgressLine, so the escape codes go out only where a progress line
// could have been drawn.
void EndProgressLine(CommandContext& ctx) {
  if (isatty(STDERR_FILENO) && !ctx.args.quiet) ctx.err << "\r\033[K" << std::flush;
}

// The summary's count line: "4 gateways: 2 kept, 1 reverted, 1 not tried".
std::string CountLine(const std::vector<FleetRun>& runs, const char* (*result)(const FleetRun&),
                      const std::vector<const char*>& order) {
  std::string line = std::to_string(runs.size()) + (runs.size() == 1 ? " gateway:" : " gateways:");
  bool first = true;
  for (const char* name : order) {
    size_t n = 0;
    // Compared by text, so the names in order must be spelt exactly as result returns them. Names
    // that occur in no run are left out of the line.
    for (const FleetRun& r : runs) n += std::string(result(r)) == name;
    if (!n) continue;
    line += (first ? " " : ", ") + std::to_string(n) + " " + name;
    first = false;
  }
  return line;
}
}  // namespace

// The document counts as an operand: "push doc a b" has three and is a fleet run, "push doc a" has
// two and is not. The runs started from here have the second form, or are diff commands, so they
// do not start fleets of their own.
bool IsFleetRun(const CommandContext& ctx) {
  return ctx.args.command == "drift" || ctx.args.Has("hosts") || ctx.args.operands.size() > 2;
}

int RunFleetPush(CommandContext& ctx) {
  int status = exitstatus::kSuccess;
  const std::string& document = ctx.args.operands[0];
  std::vector<FleetHost> hosts;
  size_t jobs = 0, canary = 0;
  // Each helper fills status when it fails, and the first failure ends the chain. Hosts and counts
  // come before identities, so a mistyped option is reported before a password is asked.
  if (!ChooseHosts(ctx, hosts, status) || !ReadCount(ctx, "jobs", 16, jobs, status) ||
      !ReadCount(ctx, "canary", 0, canary, status))
    return status;
  if (hosts.empty()) return ctx.UsageError("no gateway to push to");
  std::vector<FleetTask> tasks;
  if (!ChooseIdentities(ctx, hosts, tasks, status)) return status;
  for (FleetTask& t : tasks) {
    t.args = {"push", document, t.host, "--quiet"};
    if (ctx.args.showDiff) t.args.push_back("--diff");
    if (ctx.args.dryRun) t.args.push_back("--dry-run");
    const auto common = CommonArgs(ctx);
    t.args.insert(t.args.end(), common.begin(), common.end());
  }
  FleetPlan plan;
  plan.jobs = jobs;
  plan.canary = canary;
  plan.keepGoing = ctx.args.keepGoing;
  // failed keeps its default here: a nonzero exit status is a failure and, without --keep-going,
  // stops further starts.
  plan.progress = ProgressLine(ctx, "push", plan.failed);
  const std::vector<FleetRun> runs = RunFleet(SelfPath(), tasks, plan);
  EndProgressLine(ctx);

  // Each run's own lines only where they say more than the summary.
  const bool shows = ctx.args.showDiff || ctx.args.dryRun;
  if (ctx.format == OutputFormat::kJson) {
    clijson::Json list = clijson::Json::array();
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string result = PushResult(runs[i]);
      clijson::Json o = {{"host", tasks[i].host}, {"result", result}};
      if (result != "kept" && result != "not tried") o["reason"] = Reason(runs[i]);
      // Only a finished run has a duration; the zero of one not tried would read as a real time.
      if (runs[i].state == FleetRun::State::kDone)
        o["seconds"] = static_cast<double>(runs[i].took.count()) / 1000;
      if (shows) o["output"] = runs[i].out;
      list.push_back(o);
    }
    clijson::Print(ctx.out, list);
  } else {
    for (size_t i = 0; i < runs.size(); ++i) {
      if (shows) ctx.out << runs[i].out;
      const std::string result = PushResult(runs[i]);
      ctx.out << tasks[i].host << ": " << result;
      if (result != "kept" && result != "not tried") ctx.out << ": " << Reason(runs[i]);
      if (runs[i].state == FleetRun::State::kDone) ctx.out << " (" << Seconds(runs[i].took) << ")";
      ctx.out << '\n';
    }
    ctx.out << CountLine(runs, PushResult,
                         {"kept", "reverted", "refused", "unreachable", "failed", "not tried"})
            << std::endl;
  }
  // One gateway with another result, "not tried" included, makes the whole push fail.
  for (const FleetRun& r : runs)
    if (std::string(PushResult(r)) != "kept") return exitstatus::kFailed;
  return exitstatus::kSuccess;
}

int RunDrift(CommandContext& ctx) {
  int status = exitstatus::kSuccess;
  const std::string& document = ctx.args.operands[0];
  // Checked before the gateways are chosen, so a forgotten document is not taken for a host name.
  if (!NamesDocument(document)) return ctx.UsageError("drift compares a FILE.cvn with gateways");
  std::vector<FleetHost> hosts;
  size_t jobs = 0;
  if (!ChooseHosts(ctx, hosts, status) || !ReadCount(ctx, "jobs", 16, jobs, status)) return status;
  if (hosts.empty()) return ctx.UsageError("no gateway to compare with");
  std::vector<FleetTask> tasks;
  if (!ChooseIdentities(ctx, hosts, tasks, status)) return status;
  const bool json = ctx.format == OutputFormat::kJson;
  for (FleetTask& t : tasks) {
    t.args = {"diff", t.host, document};
    // The runs must answer in JSON as well, because their output is parsed below and placed in the
    // list.
    if (json) t.args.insert(t.args.end(), {"--format", "json"});
    const auto common = CommonArgs(ctx);
    t.args.insert(t.args.end(), common.begin(), common.end());
  }
  FleetPlan plan;
  plan.jobs = jobs;
  // With this set, failed no longer stops anything and only decides what the progress line counts
  // as failed.
  plan.keepGoing = true;  // a report covers every gateway
  plan.failed = [](const FleetRun& r) { return r.status != exitstatus::kSuccess; };
  plan.progress = ProgressLine(ctx, "drift", plan.failed);
  const std::vector<FleetRun> runs = RunFleet(SelfPath(), tasks, plan);
  EndProgressLine(ctx);

  bool differs = false, trouble = false;
  clijson::Json list = clijson::Json::array();
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string result = DriftResult(runs[i]);
    differs = differs || result == "differs";
    trouble = trouble || result == "failed";
    if (json) {
      clijson::Json o = {{"host", tasks[i].host}, {"result", result}};
      // The parse is told not to throw, so output that is not JSON does not end the report for the
      // other gateways.
      if (result == "failed") o["reason"] = Reason(runs[i]);
      else o["difference"] = clijson::Json::parse(runs[i].out, nullptr, false);
      list.push_back(o);
      continue;
    }
    if (result == "differs") {
      // Each line of a difference carries its gateway's name, so lines from several gateways can
      // be told apart.
      std::istringstream lines(runs[i].out);
      for (std::string line; std::getline(lines, line);) ctx.out << tasks[i].host << ": " << line << '\n';
    }
    ctx.out << tasks[i].host << ": " << result;
    if (result == "failed") ctx.out << ": " << Reason(runs[i]);
    ctx.out << '\n';
  }
  if (json) clijson::Print(ctx.out, list);
  else ctx.out << CountLine(runs, DriftResult, {"in step", "differs", "failed"}) << std::endl;
  // A difference outranks trouble: with one gateway that differs and one that failed, the status
  // is kDifferent, and the failure shows only in the report.
  if (differs) return exitstatus::kDifferent;
  return trouble ? exitstatus::kTrouble : exitstatus::kSuccess;
}

std::string SelfPath() {
  char path[4096];
  // readlink writes no terminating zero, so its return value gives the length. When the link
  // cannot be read, the plain program name is returned.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("corvane-cli");
}
