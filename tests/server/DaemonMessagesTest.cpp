// What corvaned says when it cannot start or cannot let anyone in: the error
// and one hint line, exit status 2 for a wrong command line or configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "DaemonProcess.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
TEST(DaemonMessages, ConfigurationErrorsGiveTheErrorAndOneHint) {
  TestDaemon d;  // for its directory
  const std::string config = d.Dir() + "/bad.conf";
  std::ofstream(config) << "listen = " << d.Address() << ":9500\nspeed = fast\n";
  const struct {
    std::vector<std::string> args;
    std::string first;
  } cases[] = {
      {{}, "corvaned: no options given: at least --users FILE"},
      {{"--listen", "nowhere"}, "corvaned: "},
      {{"--bogus"}, "corvaned: "},
      {{"--config", config}, "corvaned: "},
      {{"--config", d.Dir() + "/missing.conf"}, "corvaned: "},
      {{"--listen", d.Address() + ":9500"}, "corvaned: no users file given (--users FILE)"},
  };
  for (const auto& c : cases) {
    const DaemonRun r = RunCorvanedToEnd(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    const size_t firstEnd = r.err.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind(c.first, 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(firstEnd + 1), "see corvaned --help\n") << r.err;
  }
}

// Logins would all fail: the daemon says so when it starts, and still serves
// (the users file is read again at a login once it changed).
TEST(DaemonMessages, UsersFileThatLetsNobodyInIsWarnedAtStart) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> spoil;  // the users file
    std::string warning;
  } cases[] = {
      {"missing", [](const std::string& p) { std::filesystem::remove(p); }, "does not exist"},
      {"empty", [](const std::string& p) { std::ofstream(p, std::ios::trunc); }, "holds no user"},
      {"no user line", [](const std::string& p) { std::ofstream(p) << "# nobody\n"; },
       "holds no user"},
      {"one user", [](const std::string&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDaemon d;
    ASSERT_TRUE(d.Start()) << d.Log();
    d.Stop();
    c.spoil(d.UsersPath());
    const size_t before = d.Log().size();
    ASSERT_TRUE(d.Start()) << d.Log();
    const std::string log = d.Log().substr(before);
    if (c.warning.empty()) {
      EXPECT_EQ(log.find("warning: users file"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("warning: users file " + d.UsersPath() + " " + c.warning +
                         ": no one can log in (add one with corvaned --users " + d.UsersPath() +
                         " --add-user NAME)"),
                std::string::npos)
          << log;
    }
  }
}
}  // namespace

namespace {
// Started with no --backend, the daemon serves memory and says at once that
// it filters nothing, so a gateway started by hand is not thought protected.
TEST(DaemonMessages, TheStartUpLogNamesTheBackendAndMemoryWarnsThatNothingIsFiltered) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_NE(d.Log().find("backend memory; warning: the firewall is kept in memory only and no "
                         "packet is filtered (a gateway runs --backend kernel)"),
            std::string::npos)
      << d.Log();
}
}  // namespace
