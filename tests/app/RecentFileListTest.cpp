// The profile's recent-file list: four entries in section "Recent File List".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/RecentFileList.h"

namespace {
// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(RecentFileList, KeepsFourNewestFirstAndOtherSections) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvane-recent-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const std::string ini = (dir / "corvane" / "corvane.ini").string();
  std::filesystem::create_directories(dir / "corvane");
  std::ofstream(ini) << "[Other]\nKey=1\n[Recent File List]\nFile1=/old.cvn\n";
  RecentFileList list(ini);
  list.Load();
  ASSERT_EQ(list.Files(), std::vector<std::string>{"/old.cvn"});
  // After /d.cvn the list is d, c, b, a and /old.cvn has dropped out; adding /a.cvn again moves it
  // to the front, giving a, d, c, b.
  for (const char* p : {"/a.cvn", "/b.cvn", "/c.cvn", "/d.cvn", "/a.cvn"}) list.Add(p);
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(ReadAll(ini),
            "[Other]\nKey=1\n[Recent File List]\nFile1=/a.cvn\nFile2=/d.cvn\nFile3=/c.cvn\n"
            "File4=/b.cvn\n");
  // A second list shows that the order survives in the file, not just in the first list's memory.
  RecentFileList again(ini);
  again.Load();
  EXPECT_EQ(again.Files(), (std::vector<std::string>{"/a.cvn", "/d.cvn", "/c.cvn", "/b.cvn"}));
  std::filesystem::remove_all(dir);
}
