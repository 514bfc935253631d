// Saving documents and opening them again, with the update question.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "app/Messages.h"
#include "support/RecordingMessages.h"
#include "base/FileIO.h"
#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "model/DocumentFile.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CWruleView.h"

using testing_support::TestDaemon;
namespace fs = std::filesystem;

namespace {
// A rule that rejects UDP to the single host 192.168.7.lastOctet. Equal arguments build equal
// rules, so tests can compare what a gateway returns with Rule(1).
RuleEntry Rule(uint8_t lastOctet) {
  RuleEntry e = RuleEntry::NewRule();
  e.dst = {192, 168, 7, lastOctet};
  e.dstMask = {255, 255, 255, 255};
  e.flags = action::kReject | protocol::kUdp;
  return e;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::vector<uint8_t> b;
  std::string error;
  // EXPECT and not ASSERT: gtest's fatal checks return without a value and so compile only in void
  // functions. After a failed read the test goes on with whatever b holds.
  EXPECT_EQ(ReadWholeFile(p.string(), b, error), FileRead::kOk) << error;
  return b;
}

size_t UsedSlots(const DocumentTable& t) {
  size_t n = 0;
  for (uint16_t i = 0; i < t.GetDocumentCount(); ++i) n += t.GetDocumentAt(i) != nullptr;
  return n;
}

class DocumentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests in parallel processes out of each other's
    // files; the removal below clears what an earlier run with the same id left behind.
    dir = fs::temp_directory_path() /
          ("corvane-ui-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    Close();
    fs::remove_all(dir);
  }
  void StartDaemon(TestDaemon& d) {
    // A failed ASSERT leaves only this helper, not the calling test. The host dialog gets no
    // answer here, because the stored file names the gateway; a test that reaches the dialog
    // queues one itself.
    ASSERT_TRUE(d.Start()) << d.Log();
    fakes.identity.user = d.User();
    fakes.identity.password = d.Password();
  }
  // A document opened from path, with its view shown (which connects).
  bool Open(const fs::path& path) {
    doc = std::make_unique<CCorvaneDoc>(&table);
    if (!doc->OnOpenDocument(path.string())) {
      // A refused document is dropped without OnCloseDocument, so its slot must come free without
      // that call; the tests of bad files check this with UsedSlots.
      doc.reset();
      return false;
    }
    view = std::make_unique<CWruleView>(doc.get(), &window);
    view->OnInitialUpdate();
    view->OnActivateView(true);
    return true;
  }
  void Close() {
    // The view was built on doc.get(), so it is destroyed before the document. With doc already
    // null, as after a failed Open, nothing is closed.
    if (doc) doc->OnCloseDocument();
    view.reset();
    doc.reset();
  }
  // A file naming host, with one rule in the input chain and policy block on output.
  fs::path StoredFile(const std::string& host) {
    // The file is written by a separate document that never connects, so the daemon is still
    // untouched when a test opens it. Closing that document before the return gives its slot back.
    CCorvaneDoc d(&table);
    EXPECT_TRUE(d.OnNewDocument());
    d.SetHostName(host);
    auto list = std::make_unique<CRuleList>();
    list->AddEntry(std::make_unique<RuleEntry>(Rule(1)));
    d.GetMasqData()->SetRuleList(chain::kInput, std::move(list));
    d.GetMasqData()->SetPolicy(chain::kOutput, action::kBlock);
    const fs::path p = dir / "stored.cvn";
    EXPECT_TRUE(d.OnSaveDocument(p.string()));
    d.OnCloseDocument();
    return p;
  }
  // Reads a chain from the daemon over a second connection with its own document, so the answer is
  // what the gateway holds, not the copy in doc. A failed connection or login gives an empty
  // vector.
  std::vector<RuleEntry> ServerRules(TestDaemon& d, uint16_t chainCode) {
    CCorvaneDoc probe(&table);
    EXPECT_TRUE(probe.OnNewDocument());
    HostRecord host{d.Address(), {}};
    host.addresses.push_back({});
    sscanf(d.Address().c_str(), "%hhu.%hhu.%hhu.%hhu", &host.addresses[0][0],
           &host.addresses[0][1], &host.addresses[0][2], &host.addresses[0][3]);
    std::vector<RuleEntry> out;
    if (probe.GetLink()->Open(host) && probe.GetLink()->Login(d.User(), d.Password())) {
      CRuleList list;
      EXPECT_TRUE(probe.GetLink()->ListChain(chainCode, list));
      for (const auto& e : list) out.push_back(*e);
      probe.GetLink()->Disconnect();
    }
    probe.OnCloseDocument();
    return out;
  }

  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  DocumentTable table;
  FakeRuleViewWindow window;
  fs::path dir;
  // Members are destroyed in reverse order, so view and doc go before the window and the table
  // they point to.
  std::unique_ptr<CCorvaneDoc> doc;
  std::unique_ptr<CWruleView> view;
};
}  // namespace

TEST_F(DocumentFile, SavingAnUnconnectedNewDocumentWritesEmptyChains) {
  CCorvaneDoc d(&table);
  ASSERT_TRUE(d.OnNewDocument());
  const fs::path p = dir / "empty.cvn";
  ASSERT_TRUE(d.OnSaveDocument(p.string()));
  const std::vector<uint8_t> expected = {2, 'C', 'V', 0, 4, 0, 0, 0, 0, 0, 4, 0,
                                         0, 0, 0, 0, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(p), expected);
  // Saving again replaces the file as a whole.
  d.SetHostName("gw");
  ASSERT_TRUE(d.OnSaveDocument(p.string()));
  // The empty document takes 22 bytes and the name gw adds two, giving 24. A save that appended to
  // the old file would leave 46.
  EXPECT_EQ(Bytes(p).size(), expected.size() + 2);
  d.OnCloseDocument();
  EXPECT_EQ(UsedSlots(table), 0u);
}

TEST_F(DocumentFile, FailedSaveSaysSoAndLeavesNoFile) {
  CCorvaneDoc d(&table);
  ASSERT_TRUE(d.OnNewDocument());
  d.SetLastRefresh(77);
  EXPECT_FALSE(d.OnSaveDocument((dir / "missing" / "x.cvn").string()));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Failed to save document."});
  EXPECT_EQ(d.LastRefresh(), 77);
  d.OnCloseDocument();
}

TEST_F(DocumentFile, OpenAnswerYesPushesTheStoredState) {
  TestDaemon d;
  StartDaemon(d);
  const fs::path p = StoredFile(d.Address());
  messages.Answer(MsgButton::Yes);
  ASSERT_TRUE(Open(p));
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages()[0].text, FormatMessage(msg::kUpdateFromFile, d.Address()));
  EXPECT_EQ(messages.Messages()[0].style, MsgStyle::YesNoCancelQuestion);
  EXPECT_TRUE(fakes.host.shownWith.empty());  // the stored host, without asking
  EXPECT_TRUE(doc->IsLoggedIn());
  // The daemon started without a state file, so this rule can only have come from the stored
  // document.
  EXPECT_EQ(ServerRules(d, chain::kInput), std::vector<RuleEntry>{Rule(1)});
  // Choosing a chain lists it from the gateway again, so the policy checked next is the daemon's
  // and not the one read from the file.
  window.Pick(window.chain, "output");
  view->OnChainChange();
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kOutput), action::kBlock);
  EXPECT_EQ(messages.Texts().size(), 1u);
}

// The file has a rule on input and block on output, while a fresh daemon has neither, so the
// checks below show which side won.
TEST_F(DocumentFile, OpenAnswerNoLoadsTheHostsState) {
  TestDaemon d;
  StartDaemon(d);
  const fs::path p = StoredFile(d.Address());
  const std::vector<uint8_t> before = Bytes(p);
  messages.Answer(MsgButton::No);
  ASSERT_TRUE(Open(p));
  EXPECT_TRUE(doc->IsLoggedIn());
  EXPECT_TRUE(ServerRules(d, chain::kInput).empty());
  EXPECT_EQ(doc->GetMasqData()->GetRuleList(chain::kInput)->Count(), 0u);
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kOutput), action::kAccept);
  EXPECT_EQ(Bytes(p), before);  // the file changes only when saved
}

TEST_F(DocumentFile, OpenAnswerCancelAsksForAnotherHostAndPushesThere) {
  TestDaemon d;
  StartDaemon(d);
  // Names under .invalid never resolve, so a login can only succeed at the address typed into the
  // dialog.
  const fs::path p = StoredFile("elsewhere.invalid");
  messages.Answer(MsgButton::Cancel);
  fakes.host.answers = {d.Address()};
  ASSERT_TRUE(Open(p));
  EXPECT_EQ(fakes.host.shownWith, std::vector<std::string>{""});
  EXPECT_TRUE(doc->IsLoggedIn());
  EXPECT_EQ(ServerRules(d, chain::kInput), std::vector<RuleEntry>{Rule(1)});
  EXPECT_EQ(doc->GetTitle(), d.Address());
}

// Saved under a name while connected, the title names the file and still the
// gateway.
TEST_F(DocumentFile, SaveAsWhileConnectedKeepsTheHostInTheTitle) {
  TestDaemon d;
  StartDaemon(d);
  messages.Answer(MsgButton::No);
  ASSERT_TRUE(Open(StoredFile(d.Address())));
  ASSERT_TRUE(doc->IsLoggedIn());
  const fs::path copy = dir / "copy.cvn";
  ASSERT_TRUE(doc->OnSaveDocument(copy.string()));
  doc->SetPathName(copy.string());
  EXPECT_EQ(doc->GetTitle(), "copy.cvn - " + d.Address());
  // Disconnecting comes before the second SetPathName, which builds the title anew, this time
  // without the gateway.
  doc->Disconnect();
  doc->SetPathName(copy.string());
  EXPECT_EQ(doc->GetTitle(), "copy.cvn");
}

TEST_F(DocumentFile, WrongSignatureIsRefusedAndKeepsNoSlot) {
  const fs::path p = dir / "bad.cvn";
  std::ofstream(p, std::ios::binary) << "\x02XY\x00";
  EXPECT_FALSE(Open(p));
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0].text, "Incorrect data in file bad.cvn");
  EXPECT_EQ(messages.Messages()[0].style, MsgStyle::OkStop);
  EXPECT_EQ(UsedSlots(table), 0u);
}

TEST_F(DocumentFile, ShortOrMissingFilesAreRefusedAndKeepNoSlot) {
  const fs::path shortFile = dir / "short.cvn";
  // The literal is split after \x02 because C is a hex digit and would join the escape. Length 6
  // ends the file right after gw, before the byte that follows the host name.
  std::ofstream(shortFile, std::ios::binary) << std::string("\x02" "CV\x02gw\x04", 6);
  EXPECT_FALSE(Open(shortFile));
  EXPECT_FALSE(Open(dir / "none.cvn"));
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{"Unexpected file format.", "Failed to open document."}));
  EXPECT_EQ(UsedSlots(table), 0u);
  // The freed slots are taken again from the lowest.
  CCorvaneDoc d(&table);
  ASSERT_TRUE(d.OnNewDocument());
  EXPECT_EQ(d.Slot(), 0);
  d.OnCloseDocument();
}

TEST(DocumentFileName, SaveAsOffersTheFileElseTheHostWithCvn) {
  struct Case {
    const char* typedHost;
    const char* officialName;  // nullptr: not connected
    const char* path;
    const char* offered;
  };
  const Case cases[] = {
      {"", nullptr, "", ""},
      {"gw1.example.org", nullptr, "", "gw1.example.org.cvn"},
      {"", "gate.example.org", "", "gate.example.org.cvn"},
      {"10.0.0.1", "gate.example.org", "", "10.0.0.1.cvn"},
      {"../etc/x", nullptr, "", ".._etc_x.cvn"},
      {"gw1", nullptr, "/srv/saved.cvn", "/srv/saved.cvn"},
  };
  for (const Case& c : cases) {
    DocumentTable table;
    CCorvaneDoc doc(&table);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetHostName(c.typedHost);
    if (c.officialName) doc.TakeConnectedHost(HostRecord{c.officialName, {}});
    if (*c.path) doc.SetPathName(c.path);
    EXPECT_EQ(doc.SuggestedFileName(), c.offered) << c.typedHost << " " << c.path;
    doc.OnCloseDocument();
  }
}
