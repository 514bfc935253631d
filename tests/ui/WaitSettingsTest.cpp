// The desktop's wait limit and its choice of the extension from corvane.ini,
// on a real file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link/CFirewallLink.h"
#include "ui/WaitSettings.h"

namespace {
using std::chrono::milliseconds;

TEST(WaitSettings, TimeoutFromTheConnectionSection) {
  // The process id keeps test runs side by side from writing the same file.
  const std::filesystem::path ini =
      std::filesystem::temp_directory_path() / ("corvane-wait-" + std::to_string(getpid()) + ".ini");
  // A limit of 0 or one that is no number gives the default, as do keys under another section; 2.5
  // seconds become 2500 ms. Timeout=0 comes right after 120, so a load must also undo the earlier
  // value.
  const struct {
    const char* text;
    milliseconds limit;
    bool extensions = true;
  } cases[] = {
      {"[Recent File List]\nFile1=/tmp/a.cvn\n[Connection]\nTimeout = 2.5\n", milliseconds(2500)},
      {"[Connection]\nTimeout=120\n", milliseconds(120000)},
      {"[Connection]\nTimeout=0\n", LinkWaits::kDefaultLimit},
      {"[Connection]\nTimeout=soon\n", LinkWaits::kDefaultLimit},
      {"[Settings]\nTimeout=5\n", LinkWaits::kDefaultLimit},
      {"", LinkWaits::kDefaultLimit},
      {"[Connection]\nExtensions=0\nTimeout=5\n", milliseconds(5000), false},
      {"[Connection]\nExtensions=1\n", LinkWaits::kDefaultLimit},
      {"[Settings]\nExtensions=0\n", LinkWaits::kDefaultLimit},
  };
  // The default outlives this test, so it is put back at the end; a failed EXPECT does not return
  // early and so cannot skip that.
  const LinkWaits kept = DefaultLinkWaits();
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is loaded.
    std::ofstream(ini) << c.text;
    LoadWaitSettings(ini.string());
    EXPECT_EQ(DefaultLinkWaits().limit, c.limit) << c.text;
    EXPECT_EQ(CFirewallLink().Waits().limit, c.limit) << "a new link starts with it";
    EXPECT_EQ(CFirewallLink().Waits().extensions, c.extensions) << c.text;
  }
  std::filesystem::remove(ini);
  LoadWaitSettings(ini.string());  // no file at all
  EXPECT_EQ(DefaultLinkWaits().limit, LinkWaits::kDefaultLimit);
  DefaultLinkWaits() = kept;
}
}  // namespace
