// The configuration the package installs: the daemon accepts it, it listens
// and admits on loopback alone, and it describes every setting there is.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "server/DaemonOptions.h"

namespace {
using namespace corvaned;

std::string ExampleText() {
  std::ifstream in(EXAMPLE_CONFIG);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExampleConfig, IsAcceptedAndServesLoopbackAlone) {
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
  EXPECT_EQ(options.statePath.rfind(STATE_DIR "/", 0), 0u) << options.statePath;
}

TEST(ExampleConfig, DescribesEverySettingOfTheHelp) {
  const std::string text = ExampleText();
  const std::string usage = UsageText();
  const std::regex option(R"(\n  --([a-z-]+))");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    if (key == "help" || key == "version" || key == "config" || key == "add-user") continue;
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)#? ?" + key + " = ")))
        << "the setting " << key << " is not described in server/config/corvaned.conf.in";
  }
}
}  // namespace
