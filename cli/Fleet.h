// One command over many gateways at once: each gateway is a corvane-cli run
// of its own (its own process, connection, login and probation), at most
// `jobs` at a time. A canary run goes first; after a failure no new gateway
// is started unless the run keeps going.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/GatewaySession.h"

struct FleetTask {
  std::string host;
  std::vector<std::string> args;  // corvane-cli's arguments for this gateway
  Identity id;
};

struct FleetRun {
  enum class State { kNotTried, kRunning, kDone };
  State state = State::kNotTried;
  int status = -1;  // the run's exit status
  std::string out, err;
  std::chrono::milliseconds took{0};
};

struct FleetPlan {
  size_t jobs = 16;
  size_t canary = 0;       // these first gateways, and only then the rest
  bool keepGoing = false;  // start the rest after a failure too
  // Whether a finished run counts as a failure that stops the rest.
  std::function<bool(const FleetRun&)> failed = [](const FleetRun& r) { return r.status != 0; };
  // Told after each change of the counts (for a progress line).
  std::function<void(const std::vector<FleetRun>&)> progress;
};

// Runs program (corvane-cli itself) once per task; results in task order.
std::vector<FleetRun> RunFleet(const std::string& program, const std::vector<FleetTask>& tasks,
                               const FleetPlan& plan);
