// Help, usage errors and the terminal password prompt of the real binary.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "CliFixtures.h"
#include "cli/CliArguments.h"
#include "proto/Vocabulary.h"

namespace {
using namespace clitest;

// The names come from CliCommands, so a command added to that list must also appear in the general
// help and have a help text of its own.
TEST(CliHelp, ForTheToolAndEveryCommand) {
  const CliResult tool = RunCorvaneCli({"--help"});
  EXPECT_EQ(tool.status, 0);
  for (const std::string& command : CliCommands()) {
    // The spaces on both sides keep a command from being found inside a longer word.
    EXPECT_NE(tool.out.find("  " + command + " "), std::string::npos) << command;
    const CliResult r = RunCorvaneCli({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind("Usage: corvane-cli " + command, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("CORVANE_PASSWORD"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// The parameter is the command line without the program name.
class CliUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CliUsage, IsRefusedWithStatusTwoBeforeAnythingIsSent) {
  const CliResult r = RunCorvaneCli(GetParam(), {{"CORVANE_USER", "u"}, {"CORVANE_PASSWORD", "p"}});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.rfind("corvane-cli: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

// The lines cover missing, surplus and unknown words as well as bad values. The masq case has a
// host name of 31 characters. An address here needs no listener, because the refusal comes before
// any connection.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsage,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"show"},
                    std::vector<std::string>{"show", "a.cvn", "b.cvn"},
                    std::vector<std::string>{"list", "127.6.20.1", "input", "more"},
                    std::vector<std::string>{"list", "127.6.20.1", "sideways"},
                    std::vector<std::string>{"pull", "127.6.20.1"},
                    std::vector<std::string>{"delete", "127.6.20.1", "input"},
                    std::vector<std::string>{"delete", "127.6.20.1", "input", "two"},
                    std::vector<std::string>{"policy", "127.6.20.1", "input", "deny"},
                    std::vector<std::string>{"add", "127.6.20.1", "input", "--src", "1.2.3"},
                    std::vector<std::string>{"masq", std::string(31, 'h')},
                    std::vector<std::string>{"list", "127.6.20.1", "--password", "p"}));

// Reads from the terminal's master side until text has arrived.
bool ReadUntil(int fd, const std::string& text, std::string& seen) {
  // The search runs over everything seen so far, so a text split between two reads is still found.
  // Ten seconds is the limit for each wait, not for the whole call, and a timeout, an error or the
  // end of the output returns false.
  char buf[256];
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

TEST(CliPassword, IsAskedOnTheTerminalWithoutEcho) {
  testing_support::TestDaemon d;
  const std::string& host = d.Address();
  ASSERT_TRUE(d.Start()) << d.Log();
  CliRun run = As(d, {"list", host, "forward"});
  // With the password gone from the environment the tool has to ask for it.
  run.env.erase("CORVANE_PASSWORD");
  int master = -1;
  // forkpty gives the child a new terminal as its standard input, output and error, and the parent
  // the master side of it.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child has the terminal as its controlling one; run the real binary on it.
    for (const auto& [k, v] : run.env) setenv(k.c_str(), v.c_str(), 1);
    // The loop above only adds variables, so a password inherited from the test's own environment
    // has to be removed here.
    unsetenv("CORVANE_PASSWORD");
    // The pointers refer to strings in run.args, which stay alive until execv replaces the
    // process. execv needs the null pointer at the end.
    std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
    for (std::string& a : run.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the
    // parent, so the child cannot report test results a second time.
    _exit(127);
  }
  std::string seen;
  // The terminal is inspected only after the prompt has arrived, so echo must already be off by
  // the time a user can start typing.
  ASSERT_TRUE(ReadUntil(master, "Password for admin: ", seen)) << seen;
  termios t{};
  // Asking the master side on Linux gives the settings of the child's terminal.
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(t.c_lflag & ECHO, 0u);
  const std::string typed = d.Password() + "\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // The result is not checked, because the exit status and the text below decide the test.
  ReadUntil(master, "\nforward\t", seen);
  // Drain to the end of the output.
  char buf[256];
  // Reading on until the end keeps the child from blocking on a full terminal buffer, which would
  // leave waitpid waiting. Once the child has closed its side, read on the master fails on Linux,
  // and that ends the loop.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // With echo on, the terminal would have sent the typed password back into this text.
  EXPECT_EQ(seen.find(d.Password()), std::string::npos) << "the password was echoed";
  EXPECT_NE(seen.find(host), std::string::npos) << seen;
}

// /dev/full can be opened, but each write to it fails for lack of space. The three lines take
// their output from the help, a file and a gateway, and all must end in the same message.
TEST(CliOutput, ThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("gw", *SampleFirewall()));
  testing_support::TestDaemon d;
  const std::string& host = d.Address();
  ASSERT_TRUE(d.Start()) << d.Log();
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"--help"}, {"show", dir.File("gw.cvn")}, {"list", host}}) {
    CliRun run = As(d, line);
    run.outputPath = "/dev/full";
    const CliResult r = RunCorvaneCli(run);
    EXPECT_EQ(r.status, 1) << line[0];
    EXPECT_EQ(r.err, "corvane-cli: cannot write the output\n") << line[0];
  }
}
}  // namespace
