// The files corvaned takes orders from: refused when someone else could
// change them, read again only when they changed, within a size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DaemonProcess.h"
#include "RawClient.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "server/DaemonOptions.h"
#include "server/TrustedFile.h"
#include "server/UsersFile.h"
#include "support/TestDaemon.h"

using namespace corvaned;
using testing_support::TestDaemon;
using namespace std::string_literals;

namespace {
// Builds a status in memory, so owners and modes can be tried without root or real files. Fields
// not set here are zero.
struct stat Status(mode_t mode, uid_t uid, gid_t gid) {
  struct stat st {};
  st.st_mode = mode;
  st.st_uid = uid;
  st.st_gid = gid;
  return st;
}

// Opens a new connection for each attempt and returns the daemon's answer to the login, so a
// refusal can be told from an acceptance. Returns 0 when the greeting is not the welcome code.
uint8_t LoginCode(const TestDaemon& d, const std::string& user, const std::string& password) {
  RawClient c(d.Address());
  if (c.ReadCode() != code::kWelcome) return 0;
  const std::string text = LoginText(user, password);
  c.Send(kind::kLogin, 0, 0, text.data(), text.size());
  return c.ReadCode();
}
}  // namespace

TEST(TrustedFileRules, OwnerAndWritersOfTheFileAndItsFolder) {
  const uid_t self = 1000, stranger = 1001;
  const gid_t group = 100, other = 200;
  // A folder that passes every rule, so the cases that use it turn on the file alone.
  const struct stat folder = Status(S_IFDIR | 0755, 0, 0);
  const struct {
    struct stat file, folder;
    std::string why;
  } cases[] = {
      {Status(S_IFREG | 0600, self, group), folder, ""},
      {Status(S_IFREG | 0644, 0, 0), folder, ""},
      {Status(S_IFREG | 0664, self, group), folder, ""},  // its own group
      {Status(S_IFREG | 0664, 0, 0), folder, ""},          // root's group
      {Status(S_IFREG | 0600, stranger, group), folder,
       "it is owned by uid 1001, neither root nor the daemon's user"},
      {Status(S_IFREG | 0602, self, group), folder, "it is writable by every user"},
      {Status(S_IFREG | 0620, self, other), folder, "it is writable by group 200"},
      {Status(S_IFIFO | 0600, self, group), folder, "it is not a regular file"},
      {Status(S_IFREG | 0600, self, group), Status(S_IFDIR | 0777, 0, 0),
       "its folder is writable by every user"},
      {Status(S_IFREG | 0600, self, group), Status(S_IFDIR | 01777, 0, 0), ""},  // like /tmp
      {Status(S_IFREG | 0600, self, group), Status(S_IFDIR | 0775, 0, other),
       "its folder is writable by group 200"},
      {Status(S_IFREG | 0600, self, group), Status(S_IFDIR | 0755, stranger, other),
       "its folder is owned by uid 1001, neither root nor the daemon's user"},
  };
  // The user and group passed last stand for the daemon's own. Mode 0664 thus passes with group
  // 100 or with root's group 0, while 0620 with group 200 is refused. A folder open to all passes
  // only with the sticky bit, 01777 against 0777.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(UntrustedBecause(cases[i].file, cases[i].folder, self, group), cases[i].why) << i;
}

TEST(TrustedFileReads, RefusedWhenOthersMayWriteItTooLargeOrNotAFile) {
  TestDaemon d;  // for its directory
  const std::string path = d.Dir() + "/f";
  std::ofstream(path) << "0123456789";
  std::string data, error;
  FileIdentity id;
  // Set explicitly, because the mode of a newly created file depends on the umask of whoever runs
  // the test.
  chmod(path.c_str(), 0600);
  // The limit is inclusive: the file has exactly 10 bytes and is read with a limit of 10, then
  // refused with 9.
  ASSERT_EQ(ReadTrustedFile(path, 10, data, id, error), FileRead::kOk) << error;
  EXPECT_EQ(data, "0123456789");
  EXPECT_EQ(ReadTrustedFile(path, 9, data, id, error), FileRead::kFailed);
  EXPECT_EQ(error, path + ": refused, larger than 9 bytes");
  chmod(path.c_str(), 0666);
  EXPECT_EQ(ReadTrustedFile(path, 10, data, id, error), FileRead::kFailed);
  EXPECT_EQ(error, path + ": refused, it is writable by every user");
  // A FIFO put there neither blocks nor is read.
  const std::string fifo = d.Dir() + "/fifo";
  // Nothing has this FIFO open for writing, so an ordinary blocking open for reading would hang
  // the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadTrustedFile(fifo, 10, data, id, error), FileRead::kFailed);
  EXPECT_EQ(error, fifo + ": refused, it is not a regular file");
  // A missing file has a result of its own, so callers can tell it from one that is there but
  // refused.
  EXPECT_EQ(ReadTrustedFile(d.Dir() + "/none", 10, data, id, error), FileRead::kMissing);
  // Only root can give a file away, so other users skip this part. The mode goes back to 0600
  // first, or the refusal could come from the write bits instead of the owner.
  if (geteuid() == 0) {
    chmod(path.c_str(), 0600);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReadTrustedFile(path, 10, data, id, error), FileRead::kFailed);
    EXPECT_EQ(error, path + ": refused, it is owned by uid 65534, neither root nor the daemon's user");
  }
}

TEST(UsersFileCaching, ParsedOnceAndReadAgainOnlyWhenTheFileChanged) {
  TestDaemon d;  // for its directory
  const std::string path = d.Dir() + "/users";
  std::ofstream(path) << "a:" << LoginHash("a", "pw") << "\n";
  UsersFileCache cache;
  std::string error;
  const auto first = cache.Current(path, error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(cache.Current(path, error), first);  // the same parsed users
  // Adds b and keeps a, which is why two users are expected below.
  ASSERT_TRUE(SetUserHash(path, "b", LoginHash("b", "pw"), error)) << error;
  const auto second = cache.Current(path, error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), 2u);
  // Made writable by everyone: the same content is no longer trusted.
  chmod(path.c_str(), 0666);
  // Only the mode has changed since the last read. The cache must still check the file and not
  // hand out the users it already parsed.
  EXPECT_FALSE(cache.Current(path, error));
  EXPECT_EQ(error, path + ": refused, it is writable by every user");
  chmod(path.c_str(), 0600);
  // A refusal does not stick: the same cache serves the file again once its mode is put right.
  EXPECT_TRUE(cache.Current(path, error)) << error;
}

// The mode changes while the daemon runs, which shows that the users file is checked at login and
// not only at start. The password is right each time, so the refusal can only come from the file.
TEST(TrustedFileDaemon, AUsersFileOthersMayWriteLetsNobodyInAndSaysWhy) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_EQ(LoginCode(d, "admin", "secret"), code::kLoggedIn);
  chmod(d.UsersPath().c_str(), 0666);
  EXPECT_EQ(LoginCode(d, "admin", "secret"), code::kRefused);
  EXPECT_NE(d.Log().find(d.UsersPath() + ": refused, it is writable by every user"),
            std::string::npos)
      << d.Log();
  chmod(d.UsersPath().c_str(), 0600);
  // Restoring the mode is enough to let users in again, without a restart.
  EXPECT_EQ(LoginCode(d, "admin", "secret"), code::kLoggedIn);
}

TEST(TrustedFileDaemon, ConfigurationWithControlBytesOrWritableByOthersIsRefused) {
  TestDaemon d;  // for its directory
  const std::string config = d.Dir() + "/corvaned.conf";
  const struct {
    // The texts with a zero byte need the s suffix. A plain literal would end at that byte, and
    // the setting would look like an ordinary shorter one.
    std::string text;
    mode_t mode;
    std::string error;
  } cases[] = {
      {"users = " + d.Dir() + "/users\nlisten = 127.0.71.1\0:1\n"s, 0600,
       "corvaned: " + config + ": line 2: control byte 0x00 in a setting"},
      {"users = " + d.Dir() + "/users\0/etc/shadow\n"s, 0600,
       "corvaned: " + config + ": line 1: control byte 0x00 in a setting"},
      {"# fine\nusers = a\x1b[2Jb\n", 0600,
       "corvaned: " + config + ": line 2: control byte 0x1B in a setting"},
      {"users = " + d.Dir() + "/users\n", 0646,
       "corvaned: " + config + ": refused, it is writable by every user"},
  };
  for (const auto& c : cases) {
    // Removed first, so each case starts from a new file without the mode of the one before.
    std::filesystem::remove(config);
    std::ofstream(config, std::ios::binary) << c.text;
    // Mode 0646 in the last case gives write permission to others but not to the group, so the
    // message has to name every user.
    chmod(config.c_str(), c.mode);
    const DaemonRun r = RunCorvanedToEnd({"--config", config});
    EXPECT_EQ(r.status, 2) << r.err;
    // Only the first line of the error output is compared, and any lines after it are ignored. If
    // there is no line break, the whole output is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.error);
  }
}
