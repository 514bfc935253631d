// The state file and the ruleset file change together: on a full file system
// (a small tmpfs in a mount namespace of the test's own) a save leaves the
// old pair, and at start a save cut short is completed or a pair out of step
// is told.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "server/StateFile.h"
#include "server/StatePair.h"
#include "support/TestDaemon.h"

using namespace corvaned;
using testing_support::TestDaemon;

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

FirewallState WithRules(size_t count, uint16_t policy) {
  FirewallState s;
  s[0].policy = policy;
  for (size_t i = 0; i < count; ++i) {
    RuleEntry e;
    e.ports[0] = static_cast<uint16_t>(1000 + i);
    e.dstPortCount = 1;
    s[0].rules.push_back(e);
  }
  return s;
}

// Runs body in a child in a mount namespace of its own with a tmpfs of
// `size` on dir; what it reports (empty when all held) comes back through a
// pipe. "skip" when the namespace or the mount cannot be had.
std::string InSmallTmpfs(const std::string& dir, const char* size,
                         const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report = "skip";
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0)
      report = body();
    [[maybe_unused]] const ssize_t w = write(fds[1], report.data(), report.size());
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? report : "the child did not end normally";
}

// Fills the file system but `leave` bytes.
void Fill(const std::string& filler, size_t leave) {
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string chunk(4096, 'x');
    while (out.write(chunk.data(), chunk.size())) out.flush();
  }
  std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - leave);
}
}  // namespace

TEST(StatePair, AFullFileSystemLeavesTheOldPairWhicheverFileDoesNotFit) {
  TestDaemon d;  // for its directory
  const std::string dir = d.Dir() + "/state";
  std::filesystem::create_directory(dir);
  const std::string report = InSmallTmpfs(dir, "512k", [&]() -> std::string {
    const std::string path = dir + "/state.cvn", filler = dir + "/filler";
    std::string error;
    const FirewallState before = WithRules(2, action::kAccept), after = WithRules(60, action::kBlock);
    const std::string oldRuleset = "table ip corvane {}\n", newRuleset(40000, '#');
    if (!SaveStatePair(path, "gw", before, oldRuleset, error)) return "first save: " + error;
    const std::string oldState = ReadFile(path), oldPair = ReadFile(RulesetPath(path));
    if (oldPair != PairTag(oldState) + "\n" + oldRuleset) return "the ruleset file lacks its tag";
    const std::string newState = EncodeState("gw", after);
    // No room for the new state file; room for it, not for the ruleset file.
    for (const size_t leave : {size_t{0}, newState.size() + 8192}) {
      Fill(filler, leave);
      if (SaveStatePair(path, "gw", after, newRuleset, error))
        return "a save reported done with " + std::to_string(leave) + " bytes free";
      const std::string failed = leave ? "state.nft" : "state.cvn.next";
      if (error.find(failed) == std::string::npos) return "not " + failed + " failed: " + error;
      if (ReadFile(path) != oldState || ReadFile(RulesetPath(path)) != oldPair)
        return "the pair changed with " + std::to_string(leave) + " bytes free";
      if (Names(dir) != std::vector<std::string>{"filler", "state.cvn", "state.nft"})
        return "left beside the pair: " + std::to_string(Names(dir).size()) + " names";
      std::filesystem::remove(filler);
    }
    if (!SaveStatePair(path, "gw", after, newRuleset, error)) return "save with room: " + error;
    if (ReadFile(path) != newState || ReadFile(RulesetPath(path)) != PairTag(newState) + "\n" + newRuleset)
      return "the new pair is not in place";
    return {};
  });
  if (report == "skip") GTEST_SKIP() << "no mount namespace for a small tmpfs";
  EXPECT_EQ(report, "");
}

TEST(StatePair, AtStartASaveCutShortIsCompletedAndAPairOutOfStepIsTold) {
  TestDaemon d;  // for its directory
  const std::string path = d.Dir() + "/state.cvn", next = path + ".next";
  const std::string oldState = EncodeState("gw", WithRules(1, action::kAccept));
  const std::string newState = EncodeState("gw", WithRules(3, action::kReject));
  const struct {
    const char* name;
    std::string ruleset;
    std::string next;  // empty: none
    std::string state;  // after
    std::string note;   // the start of the one note, empty: none
  } cases[] = {
      {"cut short after the ruleset", PairTag(newState) + "\nnew\n", newState, newState,
       "completed a save cut short before " + path},
      {"failed before the ruleset", PairTag(oldState) + "\nold\n", newState, oldState,
       "removed " + next + ", left by a save that failed"},
      {"in step", PairTag(oldState) + "\nold\n", "", oldState, ""},
      {"out of step", PairTag(newState) + "\nnew\n", "", oldState,
       "warning: " + RulesetPath(path) + " was not saved with " + path},
      {"written by an older daemon", "table ip corvane {}\n", "", oldState, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, oldState);
    WriteFile(RulesetPath(path), c.ruleset);
    std::filesystem::remove(next);
    if (!c.next.empty()) WriteFile(next, c.next);
    const std::vector<std::string> notes = SettleStatePair(path);
    EXPECT_EQ(ReadFile(path), c.state);
    EXPECT_FALSE(std::filesystem::exists(next));
    if (c.note.empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].rfind(c.note, 0), 0u) << notes[0];
    }
  }
}
