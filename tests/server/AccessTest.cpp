// Who may connect and log in, and managing the users file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "DaemonProcess.h"
#include "RawClient.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "server/UsersFile.h"
#include "support/Loopback.h"
#include "support/TestDaemon.h"

using testing_support::LoopbackNet;
using testing_support::TestDaemon;

namespace {
// Binary mode keeps line feeds and high bytes as they are in the file. A file that cannot be
// opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs corvaned with the arguments, feeding input to its standard input;
// returns the exit status.
int RunCorvaned(const std::vector<std::string>& args, const std::string& input) {
  // A listen address of our own, should the daemon ever serve instead.
  std::vector<std::string> all = {"--listen", testing_support::LoopbackAddress() + ":9500"};
  all.insert(all.end(), args.begin(), args.end());
  return RunCorvanedToEnd(all, input).status;
}

// Makes one login attempt on a connection of its own and returns the outcome as text, so a failed
// comparison tells how far it got. An answer with a length below 11 counts as "short", and a
// refusal is told apart by whether the daemon then closes the connection.
std::string LoginRefusal(const std::string& address, const std::string& user,
                         const std::string& password) {
  RawClient c(address);
  if (c.ReadCode() != code::kWelcome) return "no greeting";
  const std::string text = LoginText(user, password);
  c.Send(kind::kLogin, 0, 0, text.data(), text.size());
  Reply r;
  if (!c.Read(r)) return "no answer";
  if (r.code == code::kLoggedIn) return "accepted";
  if (r.length < 11) return "short";
  return c.SeesClose() ? "refused and closed" : "refused, still open";
}
}  // namespace

TEST(Access, WrongPasswordOrUnknownUserIsRefusedAndClosed) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_EQ(LoginRefusal(d.Address(), "admin", "wrong"), "refused and closed");
  EXPECT_EQ(LoginRefusal(d.Address(), "nobody", "secret"), "refused and closed");
  // Only the first eight characters count, as with the client's hash.
  EXPECT_EQ(LoginRefusal(d.Address(), "admin", "secret"), "accepted");
  const std::string log = d.Log();
  EXPECT_NE(log.find("login refused for user \"nobody\""), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong"), std::string::npos) << "password in the log";
  // Dropping the hash's first two characters finds the rest of it even where it was logged without
  // them.
  EXPECT_EQ(log.find(LoginHash("admin", "secret").substr(2)), std::string::npos)
      << "hash in the log";
}

TEST(Access, RequestsBeforeLoginCloseAndChangeNothing) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    // One rule goes in first, so that a delete that got through would show in the final listing.
    ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
  }
  const uint8_t kinds[] = {kind::kListChain, kind::kAddRule,  kind::kDeleteRule,
                           kind::kSetPolicy, kind::kBeginChain, kind::kWriteScript,
                           kind::kBeginAll,  kind::kEnd};
  // Each request gets a connection of its own, greeted but not logged in, since the daemon closes
  // it on the first one. The arguments would leave a trace if obeyed: delete names rule 1, which
  // exists, and a policy request would turn accept into block.
  for (const uint8_t k : kinds) {
    RawClient c(d.Address());
    ASSERT_EQ(c.ReadCode(), code::kWelcome);
    const auto rule = SampleRule(2);
    if (k == kind::kAddRule) c.Send(k, chain::kInput, 0, rule.data(), rule.size());
    else c.Send(k, chain::kInput, k == kind::kDeleteRule ? 1 : action::kBlock);
    EXPECT_TRUE(c.SeesClose()) << int(k);
  }
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  uint16_t policy = 0;
  std::vector<std::array<uint8_t, 72>> rules;
  ASSERT_TRUE(c.ListChain(chain::kInput, policy, rules));
  EXPECT_EQ(policy, action::kAccept);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0], SampleRule(1));
  EXPECT_NE(d.Log().find("before login"), std::string::npos);
}

TEST(Access, AllowListDecidesTheGreeting) {
  TestDaemon d;
  const LoopbackNet allowed, single;
  // One entry is a whole network and the other a bare address. Host(8) of the second network is
  // refused further down, which shows that the bare address does not let its neighbour in.
  d.Options().allow = allowed.Cidr() + "," + single.Host(7);
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient outsider(d.Address(), "127.0.0.1");
    // The outsider can connect: the refusal comes as a reply code on the open connection, followed
    // by the close.
    ASSERT_TRUE(outsider.Connected());
    Reply r;
    ASSERT_TRUE(outsider.Read(r));
    EXPECT_EQ(r.code, code::kNotAllowed);
    EXPECT_TRUE(outsider.SeesClose());
  }
  for (const std::string& source : {allowed.Host(5), single.Host(7)}) {
    RawClient insider(d.Address(), source);
    ASSERT_TRUE(insider.Connected()) << source;
    EXPECT_TRUE(insider.GreetAndLogin("admin", "secret")) << source;
  }
  RawClient neighbour(d.Address(), single.Host(8));
  EXPECT_EQ(neighbour.ReadCode(), code::kNotAllowed);
  EXPECT_NE(d.Log().find("127.0.0.1: connection refused, address not allowed"), std::string::npos);
}

// A yescrypt hash for each user; --legacy adds the client's DES-based hash,
// marked as such in the file.
TEST(Access, AddUserWritesAPrivateFileOfModernHashesAndLegacyOnesOnRequest) {
  TestDaemon d;
  const std::string users = d.Dir() + "/new-users";
  ASSERT_EQ(RunCorvaned({"--users", users, "--add-user", "rachel", "--legacy"}, "first pw\n"), 0);
  ASSERT_EQ(RunCorvaned({"--users", users, "--add-user", "bob", "--legacy"}, "bobpass\n"), 0);
  // The second run for rachel replaces both of her hashes, and as it lacks --legacy, just the new
  // yescrypt one remains. With bob's two that makes the 3 entries checked below, and rachel keeps
  // her place at the front.
  ASSERT_EQ(RunCorvaned({"--users", users, "--add-user", "rachel"}, "second password\n"), 0);
  struct stat st {};
  ASSERT_EQ(stat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(users);
  const corvaned::UserHashes stored = corvaned::ParseUsersText(text);
  ASSERT_EQ(stored.size(), 3u) << text;
  EXPECT_EQ(stored[0].first, "rachel");
  EXPECT_EQ(stored[0].second.rfind("$y$", 0), 0u) << text;
  EXPECT_EQ(stored[1].first, "bob");
  EXPECT_EQ(stored[1].second.rfind("$y$", 0), 0u) << text;
  EXPECT_EQ(stored[2], (std::pair<std::string, std::string>{"bob", LoginHash("bob", "bobpass")}));
  EXPECT_EQ(text, corvaned::FormatUsersText(stored));
  EXPECT_NE(text.find("# legacy"), std::string::npos) << text;
  using corvaned::LoginProof;
  std::string error;
  EXPECT_TRUE(corvaned::CheckLogin(users, {LoginProof::kPassword, "rachel", "second password"}, error));
  // The wrong password differs in its last character, well past the eighth, so the yescrypt check
  // has to cover the whole text.
  EXPECT_FALSE(corvaned::CheckLogin(users, {LoginProof::kPassword, "rachel", "second passwore"}, error));
  EXPECT_FALSE(corvaned::CheckLogin(users, {LoginProof::kPassword, "rachel", "first pw"}, error));
  // The old legacy hash is gone, so the DES-based proof fails even with the right password, while
  // bob may use either proof.
  EXPECT_FALSE(corvaned::CheckLogin(users, {LoginProof::kDesHash, "rachel", LoginHash("rachel", "second password")}, error));
  EXPECT_TRUE(corvaned::CheckLogin(users, {LoginProof::kPassword, "bob", "bobpass"}, error));
  EXPECT_TRUE(corvaned::CheckLogin(users, {LoginProof::kDesHash, "bob", LoginHash("bob", "bobpass")}, error));
  // No temporary files are left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(d.Dir()))
    EXPECT_EQ(entry.path().filename().string().rfind("new-users.", 0), std::string::npos)
        << entry.path();
  EXPECT_EQ(RunCorvaned({"--users", users, "--add-user", "bad\nname"}, "x\n"), 2);
  EXPECT_EQ(RunCorvaned({"--users", users, "--add-user", ""}, "x\n"), 2);
  EXPECT_EQ(ReadFile(users).find("bad"), std::string::npos);
}

// On a terminal the password is asked twice and two that differ change
// nothing; a password longer than the DES-based hash takes is warned about.
TEST(Access, AddUserAsksTwiceOnATerminalAndWarnsOfLongPasswords) {
  TestDaemon d;
  const std::string users = d.Dir() + "/typed-users";
  // The two entries differ in their last letter. The run ends with status 1 and must not even
  // create the users file.
  const DaemonRun differ =
      RunCorvanedOnTerminal({"--users", users, "--add-user", "rachel"}, {"first pw", "first pq"});
  EXPECT_EQ(differ.status, 1) << differ.err;
  EXPECT_NE(differ.err.find("the two passwords differ; nothing was changed"), std::string::npos)
      << differ.err;
  EXPECT_FALSE(std::filesystem::exists(users));
  const DaemonRun same =
      RunCorvanedOnTerminal({"--users", users, "--add-user", "rachel"}, {"pw", "pw"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.err.find("Password again: "), std::string::npos) << same.err;
  EXPECT_EQ(same.err.find("warning"), std::string::npos) << same.err;

  // Only the DES-based hash of --legacy stops at 8 characters.
  const DaemonRun longer =
      RunCorvanedToEnd({"--users", users, "--add-user", "bob", "--legacy"}, "correcthorse1\n");
  // The 13 characters lead to a warning but not to a failure. Exactly 8, as in "correcth", still
  // pass without one, and so do the 13 when --legacy is not given.
  EXPECT_EQ(longer.status, 0) << longer.err;
  EXPECT_NE(longer.err.find("warning: only the first 8 characters of a password count"),
            std::string::npos)
      << longer.err;
  const DaemonRun eight =
      RunCorvanedToEnd({"--users", users, "--add-user", "bob", "--legacy"}, "correcth\n");
  EXPECT_EQ(eight.err.find("warning"), std::string::npos) << eight.err;
  const DaemonRun modern = RunCorvanedToEnd({"--users", users, "--add-user", "bob"}, "correcthorse1\n");
  EXPECT_EQ(modern.err.find("warning"), std::string::npos) << modern.err;
}

// Names whose hash holds a line feed (first byte 0xAE) or that hold a colon
// are stored and log in; the users of a file of the first form stay.
TEST(Access, AnyNameTheClientCanSendIsStoredAndLogsIn) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();  // writes a "NAME:HASH" users file
  d.Stop();
  // The first name's literal is split after \xAE because a hex escape takes in the hex digits that
  // follow it, here the d of dmin.
  const struct {
    std::string name, password;
  } users[] = {{"\xAE" "dmin", "pw one"}, {"ops:night", "pw two"}, {"\xAE", "pw three"}};
  // Guards the premise: unless this hash really begins with a line feed, the first name would not
  // test what it is here for.
  ASSERT_EQ(LoginHash(users[0].name, users[0].password)[0], '\n');
  for (const auto& u : users)
    ASSERT_EQ(RunCorvaned({"--users", d.UsersPath(), "--add-user", u.name, "--legacy"},
                          u.password + "\n"),
              0)
        << u.name;
  // Adding these users has to turn the NAME:HASH file into the marked form, as the first form
  // cannot carry a colon in a name or a line feed in a hash.
  const std::string text = ReadFile(d.UsersPath());
  EXPECT_EQ(text.rfind(std::string(corvaned::kUsersFileMarker) + "\n", 0), 0u) << text;
  struct stat st {};
  ASSERT_EQ(stat(d.UsersPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(d.Start()) << d.Log();
  for (const auto& u : users) {
    EXPECT_EQ(LoginRefusal(d.Address(), u.name, u.password), "accepted") << u.name;
    EXPECT_EQ(LoginRefusal(d.Address(), u.name, "wrong"), "refused and closed") << u.name;
  }
  EXPECT_EQ(LoginRefusal(d.Address(), d.User(), d.Password()), "accepted");
}

TEST(Access, UsersTextInBothForms) {
  using corvaned::ParseUsersText;
  using corvaned::UserHashes;
  // append(hash, 1) below copies from position 1 on, so the hash that starts with a line feed is
  // 13 characters long too.
  const std::string hash(13, 'h');
  // In the marked form the name and the hash are hex fields parted by a space: "ae0a 0a68" gives
  // the name bytes AE 0A and the hash bytes 0A 68, and a carriage return at the end is dropped.
  // Lines that are not hex or lack the second field are skipped, like lines without a colon or a
  // name in the first form.
  const struct {
    std::string text;
    UserHashes users;
  } cases[] = {
      {"ann:" + hash + "\nbob:" + hash + "\n", {{"ann", hash}, {"bob", hash}}},
      {"ann:" + hash + "\n\nno colon\n:nameless\n", {{"ann", hash}}},
      {std::string(corvaned::kUsersFileMarker) + "\nae0a 0a68\r\nzz 00\n616e6e\n", {{"\xAE\n", "\nh"}}},
      {corvaned::FormatUsersText({{"a:b", std::string("\n").append(hash, 1)}}),
       {{"a:b", std::string("\n").append(hash, 1)}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUsersText(c.text), c.users) << c.text;
}

TEST(Access, UsersFileIsReadAtEachLogin) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  EXPECT_EQ(LoginRefusal(d.Address(), "pat", "pw"), "refused and closed");
  // The daemon keeps running while the file is changed, so the login that follows works only if
  // the file is read anew.
  ASSERT_EQ(RunCorvaned({"--users", d.UsersPath(), "--add-user", "pat", "--legacy"}, "pw\n"), 0);
  EXPECT_EQ(LoginRefusal(d.Address(), "pat", "pw"), "accepted");
  EXPECT_EQ(LoginRefusal(d.Address(), "admin", "secret"), "accepted");
}

TEST(Access, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  TestDaemon d;
  d.Options().extraArgs = {"--max-connections", "2"};
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient a(d.Address());
  ASSERT_TRUE(a.GreetAndLogin("admin", "secret"));
  // Start()'s own probe connection may still be counted for a moment.
  std::unique_ptr<RawClient> b;
  // A refused attempt is dropped before the next one, until the probe's slot is free. Then a and b
  // fill both slots.
  for (int attempt = 0; attempt < 200; ++attempt) {
    b = std::make_unique<RawClient>(d.Address());
    if (b->GreetAndLogin("admin", "secret")) break;
    b.reset();
  }
  ASSERT_TRUE(b);
  RawClient extra(d.Address());
  // The extra client gets no welcome code, just the close, while a, logged in before, can still
  // set a policy.
  EXPECT_EQ(extra.ReadCode(), 0);
  EXPECT_TRUE(a.Simple(kind::kSetPolicy, chain::kInput, action::kAccept));
  EXPECT_NE(d.Log().find("too many clients"), std::string::npos);
}

TEST(Access, TermStopsCleanlyWithClientsConnected) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient idle(d.Address());
  ASSERT_TRUE(idle.GreetAndLogin("admin", "secret"));
  // One client is logged in and one has just been greeted, so the stop meets connections in both
  // states.
  RawClient greeted(d.Address());
  ASSERT_EQ(greeted.ReadCode(), code::kWelcome);
  EXPECT_EQ(d.Stop(), 0);
  EXPECT_TRUE(idle.SeesClose());
  EXPECT_NE(d.Log().find("stopped"), std::string::npos);
  EXPECT_NE(d.Log().find("admin@127.0.0.1: connection closed: the daemon is stopping"),
            std::string::npos) << d.Log();
}
