/*
 * Runs the add and change rule form, template 138, from EditRule down to the Qt widgets and back
 * into a RuleEntry. A test sets the fake owner's chain or policy, queues one step for each window
 * it expects, and calls EditRule, which runs those steps before it returns. Afterwards the test
 * compares the entry, the recorded messages and the texts kept in dlg. Host names and services
 * come from the fixture's fake resolver and temporary services file, so results do not depend on
 * the machine.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "GuiDriver.h"
#include "app/gui/DialogUnits.h"
#include "editor/RuleDialogIds.h"
#include "editor/gui/RuleDialogFactory.h"
#include "editor/gui/RuleDialogWindow.h"
#include "editor/gui/TemplatePlacement.h"
#include "editor/EditorFakes.h"
#include "proto/Vocabulary.h"
#include "support/FakeControls.h"
#include "support/RecordingMessages.h"

namespace {
using ruledlg::kDestination;
using ruledlg::kSource;
const char* const kRule = "138";

class RuleDialogGui : public ::testing::Test {
 protected:
  TempServicesFile file{kTestServices};
  RecordingMessages messages;
  FakeResolver resolver;
  FakeOwner owner;
  ModalSteps modal;
  // Must stay the last member: it is built from owner and file, which have to exist before it, and
  // being destroyed first it never outlives the fakes.
  CAddRuleDlg dlg{&owner, std::make_unique<QtRuleDialogFrame>(nullptr), file.Paths()};

  void SetUp() override {
    resolver.hosts["a.example"] = {"a.example", {{10, 0, 0, 1}}};
    resolver.hosts["b.example"] = {"b.example", {{10, 0, 0, 2}}};
  }
  // Clears first because fields can open filled, address bytes with "0", and keys add to what is
  // there. Typing by key also keeps the length limit in play, which setText would bypass.
  static void TypeInto(QDialog& d, int id, const QString& text) {
    auto* e = Control<QLineEdit>(d, id);
    e->clear();
    QTest::keyClicks(e, text);
  }
};

TEST_F(RuleDialogGui, ANewRuleOpensInHostNameMode) {
  owner.policy = "block";
  modal.Then(kRule, [](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Add a new exception rule");
    const DialogUnits du(DialogFont8());
    EXPECT_EQ(d.size(), QSize(du.X(332), du.Y(191)));
    for (const auto* g : {&kSource, &kDestination}) {
      EXPECT_TRUE(Control<QRadioButton>(d, g->hostNameRadio)->isChecked());
      EXPECT_FALSE(Control<QRadioButton>(d, g->addressRadio)->isChecked());
      auto* host = Control(d, g->hostNameField);
      EXPECT_TRUE(host->isVisible());
      EXPECT_TRUE(host->isEnabled());
      EXPECT_EQ(Text(d, g->hostNameField), "");
      for (int id : g->address) {
        EXPECT_EQ(Text(d, id), "0");
        EXPECT_FALSE(Control(d, id)->isEnabled());
      }
      // In host name mode the mask row is hidden altogether, while the address bytes above stay in
      // view and are only disabled.
      EXPECT_FALSE(Control(d, g->netmaskRadio)->isVisible());
      for (int id : g->mask) EXPECT_FALSE(Control(d, id)->isVisible());
      for (int id : g->maskDots) EXPECT_FALSE(Control(d, id)->isVisible());
      EXPECT_TRUE(Items(d, g->service).empty());
      EXPECT_FALSE(Control(d, g->service)->isEnabled());
    }
    EXPECT_EQ(Text(d, ruledlg::kProtocol), "All protocols");
    EXPECT_EQ(Items(d, ruledlg::kProtocol),
              (std::vector<std::string>{"All protocols", "ICMP", "TCP", "UDP"}));
    EXPECT_EQ(Text(d, ruledlg::kAction), "block");
    EXPECT_TRUE(Control<QPushButton>(d, ruledlg::kOk)->isDefault());
    TypeInto(d, kSource.hostNameField, "a.example");
    TypeInto(d, kDestination.hostNameField, "b.example");
    Click(d, ruledlg::kOk);
  });
  // Set before EditRule, since a new rule opens each group in the mode found here.
  dlg.m_srcMode = dlg.m_dstMode = addrmode::kHostName;
  RuleEntry e;
  ASSERT_TRUE(dlg.EditRule(e, false));
  EXPECT_EQ(e.src, (IPv4{10, 0, 0, 1}));
  EXPECT_EQ(e.dst, (IPv4{10, 0, 0, 2}));
  // Block with all protocols comes out as 0; the same action with TCP gives 1, as in the convert
  // test on the input chain below.
  EXPECT_EQ(e.flags, 0);
  EXPECT_TRUE(modal.steps.empty());
}

// One dlg serves all three passes, so the list has to follow owner.chain at each EditRule, not
// just at construction. Only the forward chain offers convert.
TEST_F(RuleDialogGui, TheActionListFollowsTheChain) {
  const std::pair<uint16_t, std::vector<std::string>> cases[] = {
      {chain::kForward, {"accept", "block", "convert", "reject"}},
      {chain::kInput, {"accept", "block", "reject"}},
      {chain::kOutput, {"accept", "block", "reject"}}};
  for (const auto& [code, items] : cases) {
    owner.chain = code;
    // C++17 does not let a lambda capture a structured binding by name, hence the init capture.
    // The reference stays valid because the step runs inside this pass's EditRule.
    modal.Then(kRule, [&items = items](QDialog& d) {
      EXPECT_EQ(Items(d, ruledlg::kAction), items);
      Click(d, ruledlg::kCancel);
    });
    RuleEntry e;
    EXPECT_FALSE(dlg.EditRule(e, false));
  }
}

TEST_F(RuleDialogGui, RadiosSwitchBetweenHostNameAndNetmask) {
  modal.Then(kRule, [](QDialog& d) {
    auto* hostRadio = Control<QRadioButton>(d, kSource.hostNameRadio);
    auto* maskRadio = Control<QRadioButton>(d, kSource.netmaskRadio);
    // Both radios occupy the same spot, so the mode must show one and hide the other.
    EXPECT_EQ(hostRadio->geometry().topLeft(), maskRadio->geometry().topLeft());
    Click(d, kSource.addressRadio);
    EXPECT_TRUE(maskRadio->isVisible());
    EXPECT_TRUE(maskRadio->isChecked());
    EXPECT_FALSE(hostRadio->isVisible());
    EXPECT_FALSE(Control(d, kSource.hostNameField)->isVisible());
    for (int id : kSource.mask) EXPECT_TRUE(Control(d, id)->isEnabled());
    for (int id : kSource.address) EXPECT_TRUE(Control(d, id)->isEnabled());
    // The destination group keeps its own mode.
    EXPECT_TRUE(Control(d, kDestination.hostNameField)->isVisible());

    // The class radios are a second choice within address mode: the address radio stays checked,
    // the netmask radio loses its check, and the mask bytes stay visible but locked.
    Click(d, kSource.classB);
    EXPECT_TRUE(Control<QRadioButton>(d, kSource.classB)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(d, kSource.addressRadio)->isChecked());
    EXPECT_FALSE(maskRadio->isChecked());
    for (int id : kSource.mask) {
      EXPECT_TRUE(Control(d, id)->isVisible());
      EXPECT_FALSE(Control(d, id)->isEnabled());
    }
    // A second click on a checked radio leaves it checked.
    Click(d, kSource.classB);
    EXPECT_TRUE(Control<QRadioButton>(d, kSource.classB)->isChecked());

    // Choosing a single host brings the host name radio back into view unchecked, ready to be
    // clicked, with its field still disabled.
    Click(d, kSource.host);
    EXPECT_TRUE(hostRadio->isVisible());
    EXPECT_FALSE(hostRadio->isChecked());
    EXPECT_FALSE(Control(d, kSource.hostNameField)->isEnabled());
    EXPECT_FALSE(Control<QRadioButton>(d, kSource.classB)->isChecked());

    Click(d, kSource.addressRadio);
    TypeInto(d, kSource.address[0], "172");
    TypeInto(d, kSource.address[1], "16");
    TypeInto(d, kSource.mask[0], "255");
    TypeInto(d, kSource.mask[1], "240");
    Pick(d, ruledlg::kProtocol, "TCP");
    EXPECT_TRUE(Control(d, kSource.service)->isEnabled());
    Click(d, kSource.classC);
    Click(d, kSource.netmaskRadio);
    EXPECT_TRUE(Control(d, kSource.service)->isEnabled());
    EXPECT_TRUE(Control(d, kDestination.service)->isEnabled());
    Pick(d, kSource.service, "www");
    TypeInto(d, kDestination.hostNameField, "b.example");
    Click(d, ruledlg::kOk);
  });
  RuleEntry e;
  ASSERT_TRUE(dlg.EditRule(e, false));
  EXPECT_EQ(e.src, (IPv4{172, 16, 0, 0}));
  EXPECT_EQ(e.srcMask, (IPv4{255, 240, 0, 0}));
  EXPECT_EQ(e.flags, 0x0004 | 1);
  EXPECT_EQ(e.srcPortCount, 1);
  // "www" was picked by name; the entry holds its port number, 80.
  EXPECT_EQ(e.ports[0], 80);
  EXPECT_EQ(dlg.m_srcMode, addrmode::kNetmask);
}

TEST_F(RuleDialogGui, ChangingAConvertRuleOnTheInputChainGivesBlock) {
  owner.chain = chain::kInput;
  modal.Then(kRule, [](QDialog& d) {
    EXPECT_TRUE(Control<QRadioButton>(d, kSource.netmaskRadio)->isChecked());
    EXPECT_EQ(Text(d, kSource.address[0]), "192");
    EXPECT_EQ(Text(d, kSource.mask[2]), "255");
    // The input chain has no convert item, so the rule's action matches nothing and the chooser
    // opens without a selection. OK then stores block, and the comparison below shows that nothing
    // else in the rule changes.
    EXPECT_EQ(Control<QComboBox>(d, ruledlg::kAction)->currentIndex(), -1);
    EXPECT_EQ(Text(d, ruledlg::kProtocol), "TCP");
    EXPECT_EQ(Text(d, kSource.service), "ftp");
    EXPECT_EQ(Text(d, kDestination.service), "8080");  // a port without a name
    Click(d, ruledlg::kOk);
  });
  RuleEntry e = ConvertTcpRule();
  ASSERT_TRUE(dlg.EditRule(e, true));
  RuleEntry expected = ConvertTcpRule();
  expected.flags = 0x0000 | 1;
  EXPECT_EQ(e, expected);
}

// Leaves the fake owner's chain at its default, where convert is on offer, so the same rule passes
// through OK unchanged.
TEST_F(RuleDialogGui, ConvertStaysOnTheForwardChain) {
  modal.Then(kRule, [](QDialog& d) {
    EXPECT_EQ(Text(d, ruledlg::kAction), "convert");
    Click(d, ruledlg::kOk);
  });
  RuleEntry e = ConvertTcpRule();
  ASSERT_TRUE(dlg.EditRule(e, true));
  EXPECT_EQ(e, ConvertTcpRule());
}

TEST_F(RuleDialogGui, CancelLeavesTheEntryAndTheNextRuleShowsZeros) {
  modal.Then(kRule, [](QDialog& d) {
    TypeInto(d, kSource.address[0], "172");
    Pick(d, ruledlg::kProtocol, "UDP");
    auto* dst = Control<QComboBox>(d, kDestination.service);
    dst->lineEdit()->clear();
    QTest::keyClicks(dst->lineEdit(), "4000");
    Click(d, ruledlg::kCancel);
  });
  RuleEntry e = ConvertTcpRule();
  EXPECT_FALSE(dlg.EditRule(e, true));
  EXPECT_EQ(e, ConvertTcpRule());
  // The window's texts were kept when it went, after Cancel too.
  EXPECT_EQ(dlg.m_src.address[0].GetText(), "172");
  EXPECT_EQ(dlg.m_protocol.GetText(), "UDP");
  EXPECT_EQ(dlg.m_dst.service.GetText(), "4000");

  modal.Then(kRule, [](QDialog& d) {
    for (const auto* g : {&kSource, &kDestination})
      for (int id : g->address) EXPECT_EQ(Text(d, id), "0");
    EXPECT_EQ(Text(d, ruledlg::kProtocol), "All protocols");
    Click(d, ruledlg::kCancel);
  });
  // e still holds the convert rule and dlg still keeps "172" and "UDP", yet the form shows
  // neither: with false it starts from defaults.
  EXPECT_FALSE(dlg.EditRule(e, false));
}

TEST_F(RuleDialogGui, FailedChecksReopenTheFormWithItsValues) {
  dlg.m_srcMode = addrmode::kSingleHost;
  dlg.m_dstMode = addrmode::kHostName;
  // Two steps serve a single EditRule call: OK in the first window fails the checks, and EditRule
  // opens a second window with the kept texts instead of returning.
  modal.Then(kRule, [](QDialog& d) {
    TypeInto(d, kSource.address[0], "300");
    // Typing stops at five characters, so "12345" is what reopens. It is out of range as well, but
    // only the "300" before it is reported.
    TypeInto(d, kSource.address[1], "1234567");
    Pick(d, ruledlg::kProtocol, "TCP");
    Pick(d, kSource.service, "smtp");
    TypeInto(d, kDestination.hostNameField, "b.example");
    Click(d, ruledlg::kOk);
  });
  modal.Then(kRule, [](QDialog& d) {
    EXPECT_EQ(Text(d, kSource.address[0]), "300");
    EXPECT_EQ(Text(d, kSource.address[1]), "12345");
    EXPECT_EQ(Text(d, kDestination.hostNameField), "b.example");
    EXPECT_TRUE(Control<QRadioButton>(d, kSource.host)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(d, kDestination.hostNameRadio)->isChecked());
    EXPECT_EQ(Text(d, ruledlg::kProtocol), "TCP");
    EXPECT_EQ(Text(d, kSource.service), "smtp");
    TypeInto(d, kSource.address[0], "30");
    TypeInto(d, kSource.address[1], "1");
    TypeInto(d, kDestination.hostNameField, "b.example");
    Click(d, ruledlg::kOk);
  });
  RuleEntry e;
  ASSERT_TRUE(dlg.EditRule(e, false));
  // The first field that cannot be taken, and why.
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Source address: '300' is no number from 0 to 255."});
  EXPECT_EQ(e.src, (IPv4{30, 1, 0, 0}));
  // Single host mode has no mask to type; the entry gets all four bytes as 255.
  EXPECT_EQ(e.srcMask, (IPv4{255, 255, 255, 255}));
  EXPECT_EQ(e.dst, (IPv4{10, 0, 0, 2}));
  EXPECT_EQ(e.ports[0], 25);
}

TEST_F(RuleDialogGui, AdvancedChangesNothing) {
  modal.Then(kRule, [](QDialog& d) {
    // ModalSteps takes a step off the queue before running it, so the dialog opened by this click
    // finds the 175 step at the front while this step is still running.
    Click(d, ruledlg::kAdvanced);  // runs the next step inside
    EXPECT_TRUE(d.isVisible());
    Click(d, ruledlg::kOk);
  });
  modal.Then("175", [](QDialog& a) {
    Click(a, 1072);
    Click(a, 1071);
    TypeInto(a, 1022, "1000");
    Click(a, 1);
  });
  RuleEntry e = ConvertTcpRule();
  e.flags = 0x0204 | 1 | ruleflag::kSrcRange;
  e.srcPortCount = 2;
  // Source ports come first: with srcPortCount 2, 21 and 30 belong to the source and 8080 to the
  // destination. The 1000 typed into the other dialog must not show up among them.
  e.ports = {21, 30, 8080};
  const RuleEntry before = e;
  ASSERT_TRUE(dlg.EditRule(e, true));
  EXPECT_EQ(e, before);
  EXPECT_EQ(dlg.m_srcMode, addrmode::kNetmask);
  EXPECT_TRUE(modal.steps.empty());
}

TEST_F(RuleDialogGui, TheFactoryReadsServicesFromTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(file.Path()).parent_path());
  auto factoryDlg = CreateRuleDialog(owner, nullptr);
  // Restored before the form runs, so the services listed below must come from what the factory
  // took up while the directory was changed. The directory belongs to the whole process, and later
  // tests would otherwise inherit it.
  std::filesystem::current_path(previous);
  modal.Then(kRule, [](QDialog& d) {
    Pick(d, ruledlg::kProtocol, "TCP");
    EXPECT_EQ(Items(d, kSource.service),
              (std::vector<std::string>{"All", "ftp", "netbios-se", "smtp", "www"}));
    Click(d, ruledlg::kCancel);
  });
  RuleEntry e;
  EXPECT_FALSE(factoryDlg->EditRule(e, false));
  EXPECT_TRUE(messages.Messages().empty());
}
}  // namespace
