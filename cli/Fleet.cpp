/*
 * Runs one child process per task and gathers what each writes, so that results come back in task
 * order whatever order the runs end in. RunFleet is a single loop: it starts runs up to the job
 * and canary limits, reports progress, sleeps in poll until a pipe has something, drains it, and
 * reaps a run once both its pipes have ended. Child carries the task's index, which is also the
 * index of its result. A failure without keepGoing only blocks new starts; the loop goes on
 * collecting runs already started.
 */
#include "cli/Fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// A run in progress. Drain sets out and err to -1 as each pipe ends, and both at -1 mean the run
// can be reaped.
struct Child {
  size_t task = 0;
  pid_t pid = -1;
  int out = -1, err = -1;
  Clock::time_point started;
};

// The environment for a run: ours, with the task's identity in the
// variables corvane-cli reads, so no password is ever on a command line.
std::vector<std::string> EnvironmentFor(const Identity& id) {
  std::vector<std::string> env;
  // The compared lengths include the '=', so a longer name such as CORVANE_USERS is kept. Dropping
  // the old entries leaves one value for each variable.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE_USER=", 13) != 0 && std::strncmp(*e, "CORVANE_PASSWORD=", 17) != 0)
      env.emplace_back(*e);
  env.push_back("CORVANE_USER=" + id.user);
  env.push_back("CORVANE_PASSWORD=" + id.password);
  return env;
}

bool Start(const std::string& program, const FleetTask& task, Child& child) {
  int out[2], err[2];
  // Close-on-exec keeps the original descriptors out of the new program; the copies dup2 makes do
  // not carry the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  std::vector<std::string> env = EnvironmentFor(task.id);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  // envp points into the strings of env, so env must not change or go away before the fork.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : task.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);  // a run never asks: its identity is in its environment
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The child has its own copy of this memory since the fork, so clearing the parent's does not
  // touch what execve reads.
  for (std::string& e : env) std::fill(e.begin(), e.end(), '\0');
  // While the parent held a write end, read would never report the end of the pipe and the run
  // would never count as finished.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return false;
  }
  child.pid = pid;
  child.out = out[0];
  child.err = err[0];
  child.started = Clock::now();
  return true;
}

// Reads what is there; false once the pipe ended.
bool Drain(int& fd, std::string& into) {
  char buf[4096];
  // One read for each wake-up: a second could block on an empty pipe and hold up the other runs.
  // What exceeds 4096 bytes waits for the next poll.
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  close(fd);
  fd = -1;
  return false;
}
}  // namespace

std::vector<FleetRun> RunFleet(const std::string& program, const std::vector<FleetTask>& tasks,
                               const FleetPlan& plan) {
  std::vector<FleetRun> runs(tasks.size());
  std::vector<Child> running;
  size_t next = 0;
  bool stop = false;
  // With zero jobs nothing would ever start and the loop would spin without end.
  const size_t jobs = plan.jobs ? plan.jobs : 1;
  const auto tell = [&] {
    if (plan.progress) plan.progress(runs);
  };
  while (true) {
    // The canary gateways first, all of them done before any other starts.
    bool canaryPending = false;
    // With canary 2 and 10 tasks the limit is 2 until both results are done, then 10, even when
    // jobs would allow 16 at once.
    for (size_t i = 0; i < std::min(plan.canary, tasks.size()); ++i)
      canaryPending = canaryPending || runs[i].state != FleetRun::State::kDone;
    const size_t limit = canaryPending ? std::min(plan.canary, tasks.size()) : tasks.size();
    while (!stop && running.size() < jobs && next < limit) {
      Child c;
      c.task = next;
      FleetRun& run = runs[next++];
      if (!Start(program, tasks[c.task], c)) {
        run.state = FleetRun::State::kDone;
        run.status = 1;
        run.err = std::string("cannot start a run: ") + std::strerror(errno) + "\n";
        if (plan.failed(run) && !plan.keepGoing) stop = true;
        continue;
      }
      run.state = FleetRun::State::kRunning;
      running.push_back(c);
    }
    tell();
    if (running.empty()) {
      if (stop || next >= tasks.size()) break;
      continue;  // the canary is done: the rest may start
    }
    std::vector<pollfd> fds;
    for (const Child& c : running)
      for (int fd : {c.out, c.err})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    // After an interrupted poll each revents is still 0, so the pass below reads nothing and the
    // loop polls again.
    if (!fds.empty() && poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < running.size();) {
      Child& c = running[i];
      FleetRun& run = runs[c.task];
      for (const pollfd& p : fds) {
        if (!p.revents) continue;
        if (p.fd == c.out) Drain(c.out, run.out);
        else if (p.fd == c.err) Drain(c.err, run.err);
      }
      if (c.out >= 0 || c.err >= 0) {
        ++i;
        continue;
      }
      int status = 0;
      while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
      // A run ended by a signal has no exit status and counts as 1.
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      run.state = FleetRun::State::kDone;
      run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.started);
      if (plan.failed(run) && !plan.keepGoing) stop = true;
      // The next run moves into place i, so i is not advanced here.
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return runs;
}
