// The daemon's parts that need no socket.
#include <gtest/gtest.h>

#include "server/AllowList.h"
#include "server/DaemonOptions.h"
#include "server/LoginBudget.h"
#include "server/MasqFile.h"
#include "server/StateFile.h"
#include "server/UsersFile.h"

using namespace corvaned;

TEST(AllowListParsing, NetworksAndSingleAddresses) {
  AllowList list;
  std::string error;
  ASSERT_TRUE(list.Parse("10.0.0.0/8, 192.168.1.7,0.0.0.0/32", error)) << error;
  uint32_t a = 0;
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {{"10.200.3.4", true}, {"11.0.0.1", false}, {"192.168.1.7", true},
               {"192.168.1.8", false}, {"0.0.0.0", true}, {"127.0.0.1", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ParseIPv4(c.address, a));
    EXPECT_EQ(list.Allows(a), c.allowed) << c.address;
  }
  // Each of these must fail as a whole: a prefix above 32, three octets, a prefix without digits,
  // a host name, nothing at all, and a trailing comma after a good address.
  for (const char* bad : {"10.0.0.0/33", "10.0.0/8", "10.0.0.0/", "host.example", "", "1.2.3.4,"})
    EXPECT_FALSE(list.Parse(bad, error)) << bad;
  // A prefix of 0 compares no bits, so every address matches. It is the edge case for code that
  // builds a mask by shifting.
  ASSERT_TRUE(list.Parse("0.0.0.0/0", error));
  ASSERT_TRUE(ParseIPv4("203.0.113.9", a));
  EXPECT_TRUE(list.Allows(a));
}

TEST(MasqFileParsing, LinesAndErrors) {
  std::vector<MasqEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseMasqTable("tcp 10.0.0.5:1025 192.0.2.1:80 3000\n  # note\n\n"
                             "all 1.2.3.4:0 5.6.7.8:0 0 # trailing comment\n",
                             entries, error))
      << error;
  // The comment line and the blank line yield no entry, and the trailing comment is cut off. The
  // protocol words become numbers: tcp is 1, all is 0.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].protocol, 1);
  EXPECT_EQ(entries[0].srcPort, 1025);
  EXPECT_EQ(entries[0].masqPort, 3000);
  EXPECT_EQ(entries[1].protocol, 0);
  for (const char* bad : {"tcp 10.0.0.5 192.0.2.1:80 3000", "tcp 10.0.0.5:1025 192.0.2.1:80",
                          "tcp 10.0.0.5:70000 192.0.2.1:80 1", "gre 1.2.3.4:1 1.2.3.4:1 1",
                          "tcp 1.2.3.4:1 1.2.3.4:1 1 extra"}) {
    // The line feed in front moves the bad line to second place, so the error is right only if
    // blank lines are counted too.
    EXPECT_FALSE(ParseMasqTable(std::string("\n") + bad, entries, error)) << bad;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

TEST(LoginBudgetAttempts, FailuresUseUpTheAddressAndNetworkBudgetsWhichRefillOverTheWindow) {
  using namespace std::chrono;
  LoginBudget b({.perAddress = 3, .perNetwork = 5, .window = minutes(1)});
  const auto t0 = LoginBudget::Clock::time_point{} + hours(1);
  uint32_t a = 0, neighbour = 0, elsewhere = 0, user = 0;
  ParseIPv4("10.0.0.1", a);
  ParseIPv4("10.0.0.2", neighbour);
  ParseIPv4("10.0.1.1", elsewhere);
  ParseIPv4("10.0.2.1", user);
  struct Step {
    uint32_t address;
    int afterSeconds;
    bool checked, reported;
  };
  const Step steps[] = {
      {a, 0, true, false},          {a, 0, true, false},          {a, 0, true, false},
      {a, 0, false, true},          // over its own budget: refused unchecked, reported
      {a, 1, false, false},         // reported once a minute only
      {neighbour, 1, true, false},  {neighbour, 1, true, false},
      {neighbour, 1, false, true},  // the /24 is used up even though its own is not
      {elsewhere, 1, true, false},  // another network is not affected
      {a, 25, true, false},         // a third of the window gave each budget one back
      {a, 25, false, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto v = b.Attempt(steps[i].address, t0 + seconds(steps[i].afterSeconds));
    EXPECT_EQ(v.check, steps[i].checked) << "step " << i;
    EXPECT_EQ(static_cast<bool>(v.report), steps[i].reported) << "step " << i;
  }
  // A refused address is reported again once a minute has passed.
  LoginBudget slow({.perAddress = 1, .perNetwork = 1, .window = hours(24)});
  const bool reported[] = {false, true, false, true};
  const int at[] = {0, 0, 30, 61};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<bool>(slow.Attempt(a, t0 + seconds(at[i])).report), reported[i]) << i;
  // Successful logins give their attempt back: a user who gets it right is never throttled.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(b.Attempt(user, t0).check) << i;
    b.Succeeded(user, t0);
  }
}

TEST(Options, ConfigFileWithCommandLineOverrides) {
  DaemonOptions o;
  std::string error;
  // Covers a comment line, spaces around the equals sign, none at all, and padding at both ends of
  // a line. The listen value is split into address and port.
  ASSERT_TRUE(ApplyConfigText("# daemon\nlisten = 127.0.0.5:9600\nusers = /etc/u\n"
                              "allow = 10.0.0.0/8\n  state=/var/s.cvn \nmasq = /m\n",
                              o, error))
      << error;
  EXPECT_EQ(o.listenAddress, "127.0.0.5");
  EXPECT_EQ(o.port, 9600);
  EXPECT_EQ(o.usersPath, "/etc/u");
  EXPECT_EQ(o.statePath, "/var/s.cvn");
  EXPECT_EQ(o.masqPath, "/m");
  uint32_t a = 0;
  ParseIPv4("10.1.2.3", a);
  EXPECT_TRUE(o.allow.Allows(a));
  // An unknown key is an error, not skipped, and so is a line without an equals sign.
  EXPECT_FALSE(ApplyConfigText("colour = blue\n", o, error));
  EXPECT_FALSE(ApplyConfigText("listen 1.2.3.4\n", o, error));

  DaemonOptions d;
  // Both spellings are accepted, the value as the next argument or after an equals sign. This
  // --listen names no port, so the default of 9500 stays.
  const char* args[] = {"--users", "u", "--packet-timeout", "0.25", "--listen=127.0.0.9"};
  ASSERT_TRUE(ParseOptions(5, args, d, error)) << error;
  EXPECT_EQ(d.port, 9500);
  EXPECT_EQ(d.listenAddress, "127.0.0.9");
  EXPECT_DOUBLE_EQ(d.packetTimeout, 0.25);
  ParseIPv4("127.9.9.9", a);
  EXPECT_TRUE(d.allow.Allows(a));  // loopback by default
  ParseIPv4("10.0.0.1", a);
  EXPECT_FALSE(d.allow.Allows(a));
  const char* bad[] = {"--listen", "nowhere:9500"};
  EXPECT_FALSE(ParseOptions(2, bad, d, error));
  const char* unknown[] = {"--frobnicate", "1"};
  EXPECT_FALSE(ParseOptions(2, unknown, d, error));
}

// The hexadecimal users file holds any byte; a line feed would end the name
// in the login text.
TEST(UsersFileNames, EmptyNamesAndLineBreaksAreRefused) {
  std::string why;
  // The literal is split because a d directly after \xAE would be read as a third hexadecimal
  // digit.
  for (const char* good : {"admin", "a:b", "\xAE" "dmin"}) EXPECT_TRUE(IsValidUserName(good, why)) << good;
  for (const char* bad : {"", "a\nb", "a\rb"}) EXPECT_FALSE(IsValidUserName(bad, why)) << bad;
  EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
  EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
  // A proper prefix must not count as equal: the lengths have to match as well.
  EXPECT_FALSE(EqualInConstantTime("abc", "ab"));
}

TEST(StateCodec, RoundTripKeepsEveryStoredField) {
  FirewallState s;
  s[chain::kInput].policy = action::kBlock;
  RuleEntry r = RuleEntry::NewRule();
  r.src = {10, 0, 0, 1};
  r.flags = 0x0204 | 1;
  r.srcPortCount = 1;
  r.ports[0] = 22;
  r.packetCount = 77;
  // The same rule twice, so the round trip must keep duplicates.
  s[chain::kForward].rules = {r, r};
  FirewallState back;
  std::string error;
  ASSERT_TRUE(DecodeState(EncodeState("gw", s), back, error)) << error;
  EXPECT_EQ(back, s);
  // Pins the stored bytes themselves, which a round trip cannot do: 4 bytes and then three groups
  // of 6 make 22. The length is given because the text holds zero bytes and would otherwise end
  // after the third byte.
  EXPECT_EQ(EncodeState("", FirewallState{}),
            std::string("\x02" "CV\x00" "\x04\x00\x00\x00\x00\x00"
                        "\x04\x00\x00\x00\x00\x00" "\x04\x00\x00\x00\x00\x00", 22));
}
