// A daemon that ends badly or reports a sanitizer finding fails the test
// that ran it, and its log stays for a look.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
std::string g_keptDir;

void RunDaemonThat(void (*fault)(TestDaemon&)) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  g_keptDir = d.Dir();
  fault(d);
}
}  // namespace

TEST(TestDaemonChecks, ABadEndOrASanitizerReportFailsTheTestAndKeepsTheLog) {
  const struct {
    const char* name;
    void (*fault)(TestDaemon&);
    const char* reported;
  } cases[] = {
      {"killed", [](TestDaemon& d) { kill(d.Pid(), SIGKILL); }, "ended by signal 9"},
      {"sanitizer report",
       [](TestDaemon& d) {
         std::ofstream(d.LogPath(), std::ios::app)
             << "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n";
       },
       "its log holds a sanitizer report"},
  };
  for (const auto& c : cases) {
    g_keptDir.clear();
    // The case's fault is seen, and nothing else fails.
    EXPECT_NONFATAL_FAILURE(RunDaemonThat(c.fault), c.reported);
    EXPECT_TRUE(std::filesystem::exists(g_keptDir + "/corvaned.log")) << c.name;
    std::filesystem::remove_all(g_keptDir);
  }
}

TEST(TestDaemonChecks, ACleanRunLeavesNothing) {
  std::string dir;
  {
    TestDaemon d;
    ASSERT_TRUE(d.Start()) << d.Log();
    dir = d.Dir();
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}
