#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "controls/CMyComboBox.h"
#include "support/FakeControls.h"
#include "support/TempServicesFile.h"
#include "support/RecordingMessages.h"
#include "model/CServiceTable.h"

namespace {
using Table = std::map<std::string, uint16_t>;

struct ParseCase {
  const char* what;
  const char* file;
  Table tcp, udp, icmp;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ServiceParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServiceParsing, FilesEachLineUnderItsProtocol) {
  const ParseCase& c = GetParam();
  TempServicesFile file(c.file);
  RecordingMessages messages;
  CServiceTable table(file.Paths());
  ASSERT_TRUE(table.IsLoaded());
  EXPECT_EQ(*table.Table("tcp"), c.tcp);
  EXPECT_EQ(*table.Table("UDP"), c.udp);
  EXPECT_EQ(*table.Table("Icmp"), c.icmp);
  EXPECT_TRUE(messages.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceParsing,
    ::testing::Values(
        ParseCase{"ThreeEntriesCommentEmpty",
                  "# comment\n\nftp 21/tcp\nftp 21/udp\ndomain 53/udp\n",
                  {{"All", 0}, {"ftp", 21}},
                  {{"All", 0}, {"ftp", 21}, {"domain", 53}},
                  {{"All", 0}}},
        ParseCase{"UpperCaseProtocol", "smtp 25/TCP\nping 7/Icmp\n",
                  {{"All", 0}, {"smtp", 25}}, {{"All", 0}}, {{"All", 0}, {"ping", 7}}},
        ParseCase{"LongNameCutToTen", "netbios-session 139/tcp\n",
                  {{"All", 0}, {"netbios-se", 139}}, {{"All", 0}}, {{"All", 0}}},
        ParseCase{"LastLineWins", "x 1/tcp\nx 2/tcp\n", {{"All", 0}, {"x", 2}}, {{"All", 0}},
                  {{"All", 0}}},
        ParseCase{"AliasesAndCommentsIgnored", "  www\t80/tcp http # web\r\n",
                  {{"All", 0}, {"www", 80}}, {{"All", 0}}, {{"All", 0}}},
        ParseCase{"OtherProtocolsDropped", "sctpx 9/sctp\nddp 4/ddp\n", {{"All", 0}},
                  {{"All", 0}}, {{"All", 0}}},
        ParseCase{"IncompleteLinesSkipped", "noport\nnoproto 12/\nnoslash 12 tcp\n",
                  {{"All", 0}}, {{"All", 0}}, {{"All", 0}}},
        ParseCase{"PortsBeyond16BitsSkipped", "big 70000/tcp\nneg -5/tcp\nmax 65535/tcp\n",
                  {{"All", 0}, {"max", 65535}}, {{"All", 0}}, {{"All", 0}}},
        ParseCase{"NameCaseKept", "FTP 21/tcp\nftp 2121/tcp\n",
                  {{"All", 0}, {"FTP", 21}, {"ftp", 2121}}, {{"All", 0}}, {{"All", 0}}}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.what); });

TEST(ServiceTable, MissingFileReportsAndLeavesTablesEmpty) {
  RecordingMessages messages;
  CServiceTable table({"/nonexistent/corvane/services"});
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to find services file."});
  EXPECT_TRUE(table.Table("tcp")->empty());
  CMyComboBox chooser;
  FakeComboWindow window;
  chooser.Attach(&window, &window);
  table.FillChooser("tcp", &chooser);
  EXPECT_TRUE(window.items.empty());
  chooser.SetText("25");
  EXPECT_EQ(table.PortOf("tcp"), 25);
  EXPECT_EQ(table.NameOf("tcp", 0), "All");
  EXPECT_EQ(table.NameOf("tcp", 21), "21");
}

TEST(ServiceTable, FallsBackToTheNextPath) {
  TempServicesFile file("ftp 21/tcp\n");
  RecordingMessages messages;
  CServiceTable table({"/nonexistent/corvane/services", file.Path()});
  EXPECT_TRUE(table.IsLoaded());
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_EQ(table.NameOf("tcp", 21), "ftp");
}

TEST(ServiceTable, ADirectoryOfThatNameCannotBeRead) {
  TempServicesFile file("ftp 21/tcp\n");
  const auto dir = std::filesystem::path(file.Path()).parent_path() / "services.d";
  std::filesystem::create_directory(dir);
  {
    RecordingMessages messages;
    CServiceTable table({dir.string(), file.Path()});
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(table.NameOf("tcp", 21), "ftp");
  }
  RecordingMessages messages;
  CServiceTable table({dir.string()});
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to find services file."});
  EXPECT_TRUE(table.Table("tcp")->empty());
}

TEST(ServiceTable, ReadsTheSystemServicesDatabase) {
  if (!std::ifstream("/etc/services")) GTEST_SKIP() << "no /etc/services here";
  RecordingMessages messages;
  CServiceTable table({"/etc/services"});
  ASSERT_TRUE(table.IsLoaded());
  EXPECT_EQ(table.NameOf("tcp", 22), "ssh");
  EXPECT_EQ(table.NameOf("udp", 53), "domain");
  EXPECT_EQ(table.Table("tcp")->at("All"), 0);
  for (const auto& [name, port] : *table.Table("tcp")) EXPECT_LE(name.size(), 10u);
}

class ServiceLookup : public ::testing::Test {
 protected:
  TempServicesFile file{kTestServices};
  RecordingMessages messages;
  CServiceTable table{file.Paths()};
  CMyComboBox chooser;
  FakeComboWindow window;
  void SetUp() override { chooser.Attach(&window, &window); }
  int32_t PortOf(const std::string& proto, const std::string& kept) {
    chooser.SetText(kept);
    table.FillChooser(proto, &chooser);
    return table.PortOf(proto);
  }
};

TEST_F(ServiceLookup, PortOfReadsNamesThenLeadingNumbers) {
  struct Case {
    const char* proto;
    const char* kept;
    int32_t port;
  } cases[] = {{"udp", "ftp", 21},         {"udp", "FTP", 0},     {"tcp", "All", 0},
               {"tcp", "8080", 8080},      {"TCP", " 8080x", 8080}, {"tcp", "nosuch", 0},
               {"All protocols", "25", 25}, {"All protocols", "ftp", 0},
               {"tcp", "netbios-se", 139}, {"tcp", "-3", -3},     {"tcp", "+7", 7},
               {"tcp", "", 0},             {"icmp", "ftp", 0},    {"tcp", "99999", 99999}};
  for (const Case& c : cases) EXPECT_EQ(PortOf(c.proto, c.kept), c.port) << c.proto << " " << c.kept;
}

TEST_F(ServiceLookup, NameOfGivesAllANameOrTheNumber) {
  EXPECT_EQ(table.NameOf("tcp", 0), "All");
  EXPECT_EQ(table.NameOf("tcp", 21), "ftp");
  EXPECT_EQ(table.NameOf("udp", 53), "domain");
  EXPECT_EQ(table.NameOf("tcp", 53), "53");
  EXPECT_EQ(table.NameOf("tcp", 139), "netbios-se");
  EXPECT_EQ(table.NameOf("All protocols", 21), "21");
  EXPECT_EQ(table.NameOf("All protocols", 0), "All");
}

TEST_F(ServiceLookup, FillChooserListsTheProtocolAndSelectsTheKeptText) {
  chooser.SetText("");
  table.FillChooser("TCP", &chooser);
  EXPECT_EQ(window.items,
            (std::vector<std::string>{"All", "ftp", "netbios-se", "smtp", "www"}));
  EXPECT_EQ(window.GetSelectedText(), "All");  // the first item

  chooser.SetText("ft");
  table.FillChooser("tcp");
  EXPECT_EQ(window.GetSelectedText(), "ftp");

  chooser.SetText("WW");
  table.FillChooser("tcp");
  EXPECT_EQ(window.GetSelectedText(), "www");

  chooser.SetText("8080");
  table.FillChooser("tcp");
  EXPECT_EQ(window.GetCurSel(), -1);
  EXPECT_EQ(window.GetEditText(), "");

  table.FillChooser("All protocols");
  EXPECT_TRUE(window.items.empty());
  EXPECT_EQ(table.Chooser(), &chooser);
}

TEST(ServiceTable, EmptyKeptTextSelectsAllEvenWhenANameSortsFirst) {
  TempServicesFile file("acr-nema 104/tcp\nftp 21/tcp\n");
  CServiceTable table(file.Paths());
  CMyComboBox chooser;
  FakeComboWindow window;  // sorted, letter case ignored, like the dialog's chooser
  chooser.Attach(&window);
  table.FillChooser("tcp", &chooser);
  ASSERT_EQ(window.items.front(), "acr-nema");
  EXPECT_EQ(window.GetSelectedText(), "All");
}

TEST_F(ServiceLookup, FillChooserWithoutAChooserRefillsTheRememberedOne) {
  CMyComboBox other;
  FakeComboWindow otherWindow;
  other.Attach(&otherWindow);
  table.FillChooser("udp", &chooser);
  table.FillChooser("tcp", &other);
  table.FillChooser("udp");
  EXPECT_EQ(otherWindow.items, (std::vector<std::string>{"All", "domain", "ftp", "ntp"}));
  EXPECT_EQ(window.items, (std::vector<std::string>{"All", "domain", "ftp", "ntp"}));
}

TEST(LeadingNumber, ReadsLikeTheDialogs) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"", 0},     {"12a", 12},   {"  42", 42},        {"-1", -1}, {"+", 0},
               {"abc", 0},  {"--1", 0},    {"256", 256},        {"\t7 8", 7},
               {"99999999999999999999999", INT64_MAX}, {"-99999999999999999999999", -INT64_MAX}};
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}
}  // namespace
