// Whole-file reads and atomic replacement on the real file system, failures
// and kills included.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "base/FileIO.h"

namespace fs = std::filesystem;

namespace {
// Gives each test its own folder, named by process id and test name so that parallel runs do not
// meet, and helpers that look into it.
class FileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvane-fileio-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string Contents(const std::string& name) const {
    std::string data, error;
    EXPECT_EQ(ReadWholeFile(Path(name), data, error), FileRead::kOk) << error;
    return data;
  }
  mode_t Mode(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
    // Keeps the permission and set-id bits and drops the file type, so the result compares
    // directly with 0640.
    return st.st_mode & 07777;
  }

  fs::path dir;
};

using Writer = std::function<bool(const std::string&, std::string_view, std::string&)>;
// The two ways of writing share one signature, so the same checks run over both. They differ in
// what a kill leaves: nothing for the unnamed temporary, one file for the named one.
const struct Way {
  const char* name;
  size_t leftByAKill;  // temporaries a kill mid-write leaves behind
  Writer write;
} kWays[] = {
    {"unnamed", 0, [](const std::string& p, std::string_view d, std::string& e) {
       return WriteFileAtomically(p, d, 0640, e);
     }},
    {"named", 1, [](const std::string& p, std::string_view d, std::string& e) {
       return WriteThroughNamedTemporary(p, d, 0640, e);
     }},
};
}  // namespace

TEST_F(FileIO, WritesReplaceWholeFilesOnlyAndLeaveNothingBeside) {
  for (const Way& way : kWays) {
    const std::string path = Path("gw.cvn");
    std::string error;
    ASSERT_TRUE(way.write(path, "first", error)) << way.name << ": " << error;
    EXPECT_EQ(Contents("gw.cvn"), "first");
    // Far longer than the first content, so a write cut short would show.
    const std::string second(300000, 'x');
    ASSERT_TRUE(way.write(path, second, error)) << way.name << ": " << error;
    EXPECT_EQ(Contents("gw.cvn"), second);
    EXPECT_EQ(Mode("gw.cvn"), 0640u) << way.name;
    EXPECT_EQ(Names(), std::set<std::string>{"gw.cvn"}) << way.name;
    fs::remove(path);
  }
}

TEST_F(FileIO, WithoutAModeTheUmaskDecidesAsForAnyNewFile) {
  // A new file's usual 0666 less the umask 027 gives 0640. The umask belongs to the whole process,
  // so it is put back before the checks.
  const mode_t previous = umask(027);
  std::string error;
  EXPECT_TRUE(WriteFileAtomically(Path("doc.cvn"), "x", error)) << error;
  umask(previous);
  EXPECT_EQ(Mode("doc.cvn"), 0640u);
}

TEST_F(FileIO, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
  // Writes beyond this size fail (EFBIG) instead of raising SIGXFSZ.
  const auto limitFileSize = [](rlim_t bytes) {
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    const rlimit kept = lim;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
    return kept;
  };
  signal(SIGXFSZ, SIG_IGN);
  for (const Way& way : kWays) {
    // The temporary stream closes at the end of the statement, so "old" is on disk before the
    // write under test begins.
    std::ofstream(Path("keep.cvn")) << "old";
    fs::create_directories(dir / "a-folder");
    const struct {
      const char* name;
      std::string path;
      std::string data;
      rlim_t sizeLimit;
    } cases[] = {
        {"folder missing", Path("missing/x.cvn"), "new", RLIM_INFINITY},
        {"a folder in the way", Path("a-folder"), "new", RLIM_INFINITY},
        {"the disk refuses the data", Path("keep.cvn"), std::string(100000, 'n'), 4096},
    };
    for (const auto& c : cases) {
      const rlimit kept = limitFileSize(c.sizeLimit);
      std::string error;
      const bool written = way.write(c.path, c.data, error);
      // Restored before the checks, so the limit cannot hit output that the test itself writes to
      // a file.
      setrlimit(RLIMIT_FSIZE, &kept);
      EXPECT_FALSE(written) << way.name << ", " << c.name;
      EXPECT_FALSE(error.empty()) << way.name << ", " << c.name;
      EXPECT_EQ(Contents("keep.cvn"), "old") << way.name << ", " << c.name;
      EXPECT_EQ(Names(), (std::set<std::string>{"keep.cvn", "a-folder"})) << way.name << ", " << c.name;
    }
    fs::remove_all(dir / "a-folder");
  }
  signal(SIGXFSZ, SIG_DFL);
}

// Forks a child that dies in the middle of the write, then looks at the folder from the parent,
// once for each way of writing.
TEST_F(FileIO, AKillDuringTheWriteLeavesTheOldFileAndAtMostATemporaryThatStartUpRemoves) {
  for (const Way& way : kWays) {
    std::ofstream(Path("state.cvn")) << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed by SIGXFSZ at the first write beyond 4 KiB: a kill mid-write.
      const rlimit noCore{0, 0}, small{4096, 4096};
      // Without this the signal could leave a core file.
      setrlimit(RLIMIT_CORE, &noCore);
      setrlimit(RLIMIT_FSIZE, &small);
      // An ignored signal stays ignored across fork, and then the write would merely fail instead
      // of killing the child.
      signal(SIGXFSZ, SIG_DFL);
      std::string error;
      way.write(Path("state.cvn"), std::string(1 << 20, 'n'), error);
      // Reached only if the write was not killed; WIFSIGNALED below then fails. _exit keeps the
      // child from running the parent's exit handlers and the rest of the tests.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << way.name;
    EXPECT_EQ(Contents("state.cvn"), "old") << way.name;
    // Everything but state.cvn itself counts as left over.
    const size_t leftOver = Names().size() - 1;
    EXPECT_EQ(leftOver, way.leftByAKill) << way.name;
    EXPECT_EQ(RemoveStaleTemporaries(Path("state.cvn")), leftOver) << way.name;
    EXPECT_EQ(Names(), std::set<std::string>{"state.cvn"}) << way.name;
  }
}

// Only "state.cvn.tmp-a1B2c3" goes. The others have a suffix of three characters instead of six,
// another base name, a longer name that merely ends alike, or no suffix at all.
TEST_F(FileIO, StaleTemporariesOfOtherFilesStay) {
  for (const char* name : {"state.cvn.tmp-a1B2c3", "state.cvn.tmp-abc", "users.tmp-a1B2c3",
                           "state.cvn", "xstate.cvn.tmp-a1B2c3"})
    std::ofstream(Path(name)) << "x";
  EXPECT_EQ(RemoveStaleTemporaries(Path("state.cvn")), 1u);
  EXPECT_EQ(Names(), (std::set<std::string>{"state.cvn.tmp-abc", "users.tmp-a1B2c3", "state.cvn",
                                            "xstate.cvn.tmp-a1B2c3"}));
}

TEST_F(FileIO, ReadsSayWhatIsMissingAndWhyAFileCannotBeRead) {
  // The length 4 keeps the final zero byte, which a plain literal would lose. The literal is split
  // because C is a hexadecimal digit and would join the escape \x02.
  std::ofstream(Path("doc.cvn"), std::ios::binary) << std::string("\x02" "CV\x00", 4);
  std::vector<uint8_t> bytes;
  // A marker text: neither a successful read nor a missing file may touch the error.
  std::string error = "kept";
  EXPECT_EQ(ReadWholeFile(Path("doc.cvn"), bytes, error), FileRead::kOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 'C', 'V', 0}));
  EXPECT_EQ(ReadWholeFile(Path("absent.cvn"), bytes, error), FileRead::kMissing);
  EXPECT_EQ(error, "kept");  // the caller names what it missed
  EXPECT_EQ(ReadWholeFile(dir.string(), bytes, error), FileRead::kFailed);
  EXPECT_EQ(error, dir.string() + ": Is a directory");
}
