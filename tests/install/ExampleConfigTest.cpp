// The configuration the package installs: the daemon accepts it, it listens
// and admits on loopback alone, and it describes every setting there is.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "server/DaemonOptions.h"
#include "server/StateFile.h"

namespace {
using namespace corvaned;

// A file that cannot be opened gives an empty text, which the searches in the callers then report
// as a mismatch.
std::string ReadText(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExampleConfig, IsAcceptedAndServesLoopbackAlone) {
  // There is no program name in front, so the count passed below is 2.
  const char* argv[] = {"--config", EXAMPLE_CONFIG};
  DaemonOptions options;
  std::string error;
  ASSERT_TRUE(ParseOptions(2, argv, options, error)) << error;
  EXPECT_EQ(options.listenAddress, "127.0.0.1");
  EXPECT_EQ(options.port, 9500);
  EXPECT_TRUE(options.allow.Allows(0x7F000001));
  for (uint32_t outside : {0x0A000001u, 0xC0A80101u, 0x01010101u})
    EXPECT_FALSE(options.allow.Allows(outside)) << std::hex << outside;
  EXPECT_EQ(options.usersPath, CONFIG_DIR "/users");
  // rfind from position 0 can match only at the start, so this asks whether the path begins with
  // the state directory.
  EXPECT_EQ(options.statePath.rfind(STATE_DIR "/", 0), 0u) << options.statePath;
  EXPECT_EQ(options.backend, "kernel") << "started by hand on a gateway, it filters";
}

// At boot the restore unit loads the ruleset that the daemon, so configured,
// writes beside its state file.
TEST(ExampleConfig, TheRestoreUnitLoadsTheRulesetTheDaemonSaves) {
  const char* argv[] = {"--config", EXAMPLE_CONFIG};
  DaemonOptions options;
  std::string error;
  ASSERT_TRUE(ParseOptions(2, argv, options, error)) << error;
  const std::string unit = ReadText(RESTORE_UNIT);
  std::smatch m;
  // The captured group is the path after -f, which must end its line.
  ASSERT_TRUE(std::regex_search(unit, m, std::regex(R"(\nExecStart=\S+ -f (\S+)\n)"))) << unit;
  EXPECT_EQ(m[1], RulesetPath(options.statePath));
}

// The help text supplies the list of settings, so an option added there fails this test until the
// example describes it.
TEST(ExampleConfig, DescribesEverySettingOfTheHelp) {
  const std::string text = ReadText(EXAMPLE_CONFIG);
  const std::string usage = UsageText();
  const std::regex option(R"(\n  --([a-z0-9-]+))");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    if (key == "help" || key == "version" || key == "config" || key == "add-user" ||
        key == "fingerprint" || key == "legacy")
      continue;
    // For the key port this accepts a line starting "port = ", "#port = " or "# port = ", so a
    // commented-out default counts as described.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)#? ?" + key + " = ")))
        << "the setting " << key << " is not described in server/config/corvaned.conf.in";
  }
}
}  // namespace
