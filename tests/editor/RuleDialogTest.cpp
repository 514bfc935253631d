/*
 * Drives the rule dialog through whole EditRule calls, with scripted steps in place of a user. A
 * test queues steps with Then, calls EditRule, and checks the returned entry, the recorded
 * messages and the number of openings. Expectations inside a step see the form as it opens or
 * reacts to clicks; those after EditRule see what was stored. A failed check or lookup opens the
 * form again and takes the next step, and an empty queue answers Cancel, which ends the call.
 */
#include <gtest/gtest.h>

#include "EditorFakes.h"
#include "support/FakeControls.h"
#include "support/RecordingMessages.h"
#include "editor/CAddRuleDlg.h"
#include "proto/Vocabulary.h"

namespace {
using ruledlg::kDestination;
using ruledlg::kSource;

// Builds one dialog per test over a temporary services file. The dialog is declared last and so
// destroyed first, while the owner it points to and the services file still exist. The message
// recorder and the resolver are not passed to the dialog, yet they receive its messages and
// lookups, so they have to exist before it is used.
class RuleDialog : public ::testing::Test {
 protected:
  TempServicesFile file{kTestServices};
  RecordingMessages messages;
  FakeResolver resolver;
  FakeOwner owner;
  // Not owned: the dialog holds the frame, so this pointer is good only as long as dlg lives.
  ScriptedFrame* frame = nullptr;
  std::unique_ptr<CAddRuleDlg> dlg;

  void SetUp() override {
    auto f = std::make_unique<ScriptedFrame>();
    // Fetched before the move below, which leaves f empty.
    frame = f.get();
    dlg = std::make_unique<CAddRuleDlg>(&owner, std::move(f), file.Paths());
    resolver.hosts["a.example"] = {"a.example", {{10, 0, 0, 1}}};
    resolver.hosts["b.example"] = {"b.example", {{10, 0, 0, 2}}};
  }
  void Then(ScriptedFrame::Step step) { frame->steps.push_back(std::move(step)); }
  // Fills in the least that a form in host name mode needs to pass its checks, then presses Ok.
  static DialogResult TypeHostNames(FakeRuleWindow& w) {
    w.Edit(kSource.hostNameField).text = "a.example";
    w.Edit(kDestination.hostNameField).text = "b.example";
    return DialogResult::Ok;
  }
};

TEST_F(RuleDialog, ANewRuleOpensWithTwoHostNames) {
  owner.policy = "reject";
  Then([](FakeRuleWindow& w) {
    for (const auto* g : {&kSource, &kDestination}) {
      EXPECT_TRUE(w.Checked(g->hostNameRadio));
      EXPECT_FALSE(w.Checked(g->addressRadio));
      EXPECT_TRUE(w.Shown(g->hostNameField));
      EXPECT_TRUE(w.Enabled(g->hostNameField));
      EXPECT_EQ(w.Edit(g->hostNameField).text, "");
      for (int id : g->address) {
        // The octets open as "0" but disabled, because in host name mode the name decides the
        // address.
        EXPECT_EQ(w.Edit(id).text, "0");
        EXPECT_FALSE(w.Enabled(id));
      }
      EXPECT_FALSE(w.Shown(g->netmaskRadio));
      for (int id : g->mask) EXPECT_FALSE(w.Shown(id));
      for (int id : g->maskDots) EXPECT_FALSE(w.Shown(id));
      for (int id : {g->classA, g->classB, g->classC, g->host}) {
        EXPECT_TRUE(w.Shown(id));
        EXPECT_TRUE(w.Enabled(id));
        EXPECT_FALSE(w.Checked(id));
      }
      EXPECT_TRUE(w.Combo(g->service).items.empty());
      EXPECT_FALSE(w.Enabled(g->service));
    }
    EXPECT_EQ(w.Combo(ruledlg::kProtocol).GetSelectedText(), "All protocols");
    // The preselected action is the chain's policy, set to "reject" above.
    EXPECT_EQ(w.Combo(ruledlg::kAction).GetSelectedText(), "reject");
    return TypeHostNames(w);
  });
  dlg->m_srcMode = dlg->m_dstMode = addrmode::kHostName;
  RuleEntry e;
  ASSERT_TRUE(dlg->EditRule(e, false));
  EXPECT_EQ(frame->openings, 1);
  EXPECT_EQ(e.src, (IPv4{10, 0, 0, 1}));
  EXPECT_EQ(e.dst, (IPv4{10, 0, 0, 2}));
  // Reject is 0x0100, and "All protocols" adds nothing in the low bits.
  EXPECT_EQ(e.flags, 0x0100);
  EXPECT_EQ(e.srcPortCount + e.dstPortCount, 0);
  // A stored rule leaves the reset mark set, so the next new rule starts from initial values.
  EXPECT_TRUE(dlg->m_bReset);
}

TEST_F(RuleDialog, ActionListDependsOnTheChain) {
  const std::pair<uint16_t, std::vector<std::string>> cases[] = {
      {chain::kForward, {"accept", "block", "convert", "reject"}},
      {chain::kInput, {"accept", "block", "reject"}},
      {chain::kOutput, {"accept", "block", "reject"}}};
  for (const auto& [code, items] : cases) {
    owner.chain = code;
    std::vector<std::string> seen;
    // Capturing seen by reference works because EditRule runs the step before it returns, within
    // the same pass of the loop.
    Then([&seen](FakeRuleWindow& w) {
      seen = w.Combo(ruledlg::kAction).items;
      return DialogResult::Cancel;
    });
    RuleEntry e;
    EXPECT_FALSE(dlg->EditRule(e, false));
    EXPECT_EQ(seen, items) << code;
  }
}

// Clicks the source radios in turn and checks mode and controls after each. Bit 0 of the mode
// means an address is typed, and one further bit tells which mask applies: class A is 0x01 | 0x02
// = 0x03, netmask is 0x01 | 0x20 = 0x21. Mode 0 is the host name.
TEST_F(RuleDialog, RadiosSetTheModeAndTheControls) {
  struct Case {
    int radio;
    uint8_t mode;
    // Host name controls and netmask controls are never shown together: hostSetShown tells which
    // set is visible, the other flags what can be edited.
    bool hostSetShown, maskEnabled, octetsEnabled;
  };
  const Case cases[] = {{kSource.classA, 0x03, false, false, true},
                        {kSource.classB, 0x05, false, false, true},
                        {kSource.classC, 0x09, false, false, true},
                        {kSource.host, 0x11, true, false, true},
                        {kSource.addressRadio, 0x21, false, true, true},
                        {kSource.netmaskRadio, 0x21, false, true, true},
                        {kSource.hostNameRadio, 0x00, true, false, false}};
  Then([&](FakeRuleWindow& w) {
    for (const Case& c : cases) {
      w.Click(c.radio);
      EXPECT_EQ(dlg->m_srcMode, c.mode);
      EXPECT_EQ(dlg->m_dstMode, 0x00);  // the other group stays
      EXPECT_EQ(w.Shown(kSource.hostNameRadio), c.hostSetShown) << c.radio;
      EXPECT_EQ(w.Shown(kSource.hostNameField), c.hostSetShown);
      // A single host (0x11) still shows the host name field, but disabled, since bit 0 is set.
      EXPECT_EQ(w.Enabled(kSource.hostNameField), (c.mode & 1) == 0);
      EXPECT_EQ(w.Shown(kSource.netmaskRadio), !c.hostSetShown);
      for (int id : kSource.mask) {
        EXPECT_EQ(w.Shown(id), !c.hostSetShown);
        EXPECT_EQ(w.Enabled(id), c.maskEnabled);
      }
      for (int id : kSource.address) EXPECT_EQ(w.Enabled(id), c.octetsEnabled);
      EXPECT_EQ(w.Checked(kSource.addressRadio), (c.mode & 1) != 0);
      EXPECT_EQ(w.Checked(kSource.hostNameRadio), (c.mode & 1) == 0);
      EXPECT_EQ(w.Checked(kSource.classA), c.mode == 0x03);
      EXPECT_EQ(w.Checked(kSource.classB), c.mode == 0x05);
      EXPECT_EQ(w.Checked(kSource.classC), c.mode == 0x09);
      EXPECT_EQ(w.Checked(kSource.host), c.mode == 0x11);
      EXPECT_EQ(w.Checked(kSource.netmaskRadio), c.mode == 0x21);
    }
    // The destination's radios work on their own mode in the same way.
    w.Click(kDestination.classB);
    EXPECT_EQ(dlg->m_dstMode, 0x05);
    return DialogResult::Cancel;
  });
  RuleEntry e;
  dlg->EditRule(e, false);
}

TEST_F(RuleDialog, ChoosingTcpFillsAndEnablesTheServices) {
  Then([](FakeRuleWindow& w) {
    w.PickProtocol("TCP");
    for (const auto* g : {&kSource, &kDestination}) {
      EXPECT_TRUE(w.Enabled(g->service));
      EXPECT_EQ(w.Combo(g->service).items,
                (std::vector<std::string>{"All", "ftp", "netbios-se", "smtp", "www"}));
      EXPECT_EQ(w.Combo(g->service).GetSelectedText(), "All");
    }
    // Changing the address mode must not touch the service choosers, which depend on the protocol
    // alone.
    w.Click(kSource.classC);
    EXPECT_TRUE(w.Enabled(kSource.service));
    EXPECT_TRUE(w.Enabled(kDestination.service));
    w.Combo(kSource.service).Pick("ftp");
    w.Combo(kDestination.service).Type("8080");
    w.Edit(kSource.address[0]).text = "192";
    w.Edit(kDestination.hostNameField).text = "b.example";
    // Leaving TCP empties and disables the service lists, so both services have to be chosen again
    // after TCP comes back.
    w.PickProtocol("All protocols");
    EXPECT_FALSE(w.Enabled(kSource.service));
    EXPECT_TRUE(w.Combo(kSource.service).items.empty());
    w.PickProtocol("TCP");
    w.Combo(kSource.service).Pick("ftp");
    w.Combo(kDestination.service).Type("8080");
    return DialogResult::Ok;
  });
  RuleEntry e;
  ASSERT_TRUE(dlg->EditRule(e, false));
  EXPECT_EQ(e.flags, 0x0004 | 1);
  // Only the first octet was typed, the others keep their initial "0"; the mask comes from class
  // C.
  EXPECT_EQ(e.src, (IPv4{192, 0, 0, 0}));
  EXPECT_EQ(e.srcMask, (IPv4{255, 255, 255, 0}));
  EXPECT_EQ(e.srcPortCount, 1);
  EXPECT_EQ(e.dstPortCount, 1);
  // The name "ftp" became 21 through the services file, while "8080" was taken as a number. The
  // source port is stored first.
  EXPECT_EQ(e.ports[0], 21);
  EXPECT_EQ(e.ports[1], 8080);
}

TEST_F(RuleDialog, AllProtocolsDropsEveryPort) {
  dlg->m_src.service.SetText("ftp");
  dlg->m_dst.service.SetText("25");
  // A single host needs no host name, so the untouched form passes its checks with address
  // 0.0.0.0.
  dlg->m_srcMode = dlg->m_dstMode = addrmode::kSingleHost;
  Then([](FakeRuleWindow&) { return DialogResult::Ok; });
  RuleEntry e;
  ASSERT_TRUE(dlg->EditRule(e, false));
  // With "All protocols" the protocol bits are zero and neither side stores a port, whatever
  // service texts were set beforehand.
  EXPECT_EQ(e.flags & protocol::kMask, 0);
  EXPECT_EQ(e.srcPortCount, 0);
  EXPECT_EQ(e.dstPortCount, 0);
}

// Opens an existing rule and presses Ok without a change. The address always comes up in netmask
// mode, because a stored rule holds a mask and not the radio that once produced it.
TEST_F(RuleDialog, ChangingARuleShowsItsValues) {
  Then([](FakeRuleWindow& w) {
    for (const auto* g : {&kSource, &kDestination}) {
      EXPECT_TRUE(w.Checked(g->addressRadio));
      EXPECT_TRUE(w.Checked(g->netmaskRadio));
      EXPECT_TRUE(w.Shown(g->netmaskRadio));
      EXPECT_FALSE(w.Shown(g->hostNameField));
      for (int id : g->mask) EXPECT_TRUE(w.Enabled(id));
    }
    EXPECT_EQ(w.Edit(kSource.address[0]).text, "192");
    EXPECT_EQ(w.Edit(kSource.mask[2]).text, "255");
    EXPECT_EQ(w.Edit(kSource.mask[3]).text, "0");
    EXPECT_EQ(w.Edit(kDestination.address[3]).text, "1");
    EXPECT_EQ(w.Combo(ruledlg::kAction).GetSelectedText(), "convert");
    // The form loads the protocol as lower case "tcp"; the chooser still finds its item "TCP".
    EXPECT_EQ(w.Combo(ruledlg::kProtocol).GetSelectedText(), "TCP");
    EXPECT_EQ(w.Combo(kSource.service).GetSelectedText(), "ftp");
    // A port without a name is the chooser's own text.
    EXPECT_EQ(w.Combo(kDestination.service).GetCurSel(), -1);
    EXPECT_EQ(w.Combo(kDestination.service).GetEditText(), "8080");
    EXPECT_TRUE(w.Enabled(kSource.service));
    return DialogResult::Ok;
  });
  RuleEntry e = ConvertTcpRule();
  // The counter is not carried over: the stored rule equals a fresh ConvertTcpRule, whose
  // packetCount was never raised.
  e.packetCount = 5;
  ASSERT_TRUE(dlg->EditRule(e, true));
  RuleEntry expected = ConvertTcpRule();
  EXPECT_EQ(e, expected);
}

TEST_F(RuleDialog, AConvertRuleOnTheInputChainBecomesBlock) {
  owner.chain = chain::kInput;
  Then([](FakeRuleWindow& w) {
    // The input chain's list has no "convert", so nothing is selected.
    EXPECT_EQ(w.Combo(ruledlg::kAction).GetCurSel(), -1);
    return DialogResult::Ok;
  });
  RuleEntry e = ConvertTcpRule();
  ASSERT_TRUE(dlg->EditRule(e, true));
  // With no action chosen the action bits are 0, which is block; only tcp (1) remains.
  EXPECT_EQ(e.flags, 0x0000 | 1);
}

TEST_F(RuleDialog, CancelLeavesTheEntryAndResetsTheNextForm) {
  Then([](FakeRuleWindow& w) {
    w.Click(kSource.host);
    w.Edit(kSource.address[0]).text = "172";
    return DialogResult::Cancel;
  });
  RuleEntry e = ConvertTcpRule();
  const RuleEntry before = e;
  EXPECT_FALSE(dlg->EditRule(e, true));
  EXPECT_EQ(e, before);
  EXPECT_TRUE(dlg->m_bReset);
  // Cancel does not clear the controls: they keep the typed text after the window has gone. The
  // reset mark makes the next new form start over, as the second opening shows.
  EXPECT_EQ(dlg->m_src.address[0].GetText(), "172");

  Then([](FakeRuleWindow& w) {
    for (const auto* g : {&kSource, &kDestination}) {
      for (int id : g->address) EXPECT_EQ(w.Edit(id).text, "0");
      for (int id : g->mask) EXPECT_EQ(w.Edit(id).text, "0");
    }
    // The protocol is reset with the octets, although the cancelled rule had loaded TCP.
    EXPECT_EQ(w.Combo(ruledlg::kProtocol).GetSelectedText(), "All protocols");
    return DialogResult::Cancel;
  });
  EXPECT_FALSE(dlg->EditRule(e, false));
  EXPECT_EQ(frame->openings, 2);
}

// The first Ok fails on the source address, and the second opening must show the typed values, not
// initial ones. The modes set before EditRule are the ones the form opens with.
TEST_F(RuleDialog, FailedChecksReopenWithWhatWasTyped) {
  dlg->m_srcMode = addrmode::kNetmask;
  dlg->m_dstMode = addrmode::kHostName;
  Then([](FakeRuleWindow& w) {
    w.PickProtocol("UDP");
    w.Combo(kSource.service).Pick("domain");
    // Longer than the five characters an octet field takes, so "12345" is what comes back and what
    // the message quotes.
    w.Edit(kSource.address[0]).text = "1234567";
    // A mask of 128.255 would be refused too, since its octets increase, but checking stops at the
    // first failure and only the address is reported.
    w.Edit(kSource.mask[0]).text = "128";
    w.Edit(kSource.mask[1]).text = "255";
    w.Edit(kDestination.hostNameField).text = "b.example";
    return DialogResult::Ok;
  });
  Then([](FakeRuleWindow& w) {
    EXPECT_EQ(w.Edit(kSource.address[0]).text, "12345");
    EXPECT_EQ(w.Edit(kSource.mask[0]).text, "128");
    EXPECT_EQ(w.Edit(kSource.mask[1]).text, "255");
    EXPECT_EQ(w.Edit(kDestination.hostNameField).text, "b.example");
    EXPECT_EQ(w.Combo(ruledlg::kProtocol).GetSelectedText(), "UDP");
    EXPECT_EQ(w.Combo(kSource.service).GetSelectedText(), "domain");
    EXPECT_TRUE(w.Checked(kSource.netmaskRadio));
    EXPECT_TRUE(w.Checked(kDestination.hostNameRadio));
    w.Edit(kSource.address[0]).text = "10";
    w.Edit(kSource.mask[0]).text = "255";
    w.Edit(kDestination.hostNameField).text = "b.example";
    return DialogResult::Ok;
  });
  RuleEntry e;
  ASSERT_TRUE(dlg->EditRule(e, false));
  EXPECT_EQ(frame->openings, 2);
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Source address: '12345' is no number from 0 to 255."});
  EXPECT_EQ(e.src, (IPv4{10, 0, 0, 0}));
  EXPECT_EQ(e.srcMask, (IPv4{255, 255, 0, 0}));
  // Accept (0x0004) comes from the owner's default policy; 2 is udp.
  EXPECT_EQ(e.flags, 0x0004 | 2);
  EXPECT_EQ(e.ports[0], 53);
}

// A typed port above 65535 fails the checks, and the form comes back with that text so it can be
// corrected.
TEST_F(RuleDialog, TooLargeATypedPortReopensTheForm) {
  dlg->m_srcMode = dlg->m_dstMode = addrmode::kSingleHost;
  Then([](FakeRuleWindow& w) {
    w.PickProtocol("TCP");
    w.Combo(kDestination.service).Type("70000");
    return DialogResult::Ok;
  });
  Then([](FakeRuleWindow& w) {
    EXPECT_EQ(w.Combo(kDestination.service).GetEditText(), "70000");
    w.Combo(kDestination.service).Type("7000");
    return DialogResult::Ok;
  });
  RuleEntry e;
  ASSERT_TRUE(dlg->EditRule(e, false));
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Destination port: '70000' is no port from 0 to 65535."});
  EXPECT_EQ(frame->openings, 2);
  EXPECT_EQ(e.dstPortCount, 1);
  // The source has no port, so the destination's port moves up to index 0.
  EXPECT_EQ(e.ports[0], 7000);
}

// The dialog says which name and comes back with what was typed.
TEST_F(RuleDialog, AnUnresolvedHostNameReportsOnceAndAddsNothing) {
  // No mode is set here, so both sides start in host name mode.
  Then([](FakeRuleWindow& w) {
    w.Edit(kSource.hostNameField).text = "nosuch.example";
    w.Edit(kDestination.hostNameField).text = "b.example";
    return DialogResult::Ok;
  });
  Then([](FakeRuleWindow& w) {
    EXPECT_EQ(w.Edit(kSource.hostNameField).text, "nosuch.example");
    EXPECT_EQ(w.Edit(kDestination.hostNameField).text, "b.example");
    // Cancelling runs no further check, so the single message below belongs to the first opening.
    return DialogResult::Cancel;
  });
  RuleEntry e;
  EXPECT_FALSE(dlg->EditRule(e, false));
  EXPECT_EQ(frame->openings, 2);
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Source host name: 'nosuch.example' does not resolve."});
  // The destination name is never asked for, because the source lookup fails first.
  EXPECT_EQ(resolver.askedNames, std::vector<std::string>{"nosuch.example"});
}

// The form's StoreToEntry writes the source before it looks up the destination, so a failed
// destination leaves a half-written entry there. EditRule must not pass that on to its caller.
// Only one step is queued: after the failure the form opens again, and the empty queue cancels it.
TEST_F(RuleDialog, AChangeWhoseHostNameFailsLeavesTheRuleAsItWas) {
  Then([](FakeRuleWindow& w) {
    w.Edit(kSource.address[0]).text = "172";
    w.Click(kDestination.hostNameRadio);
    w.Edit(kDestination.hostNameField).text = "nosuch.example";
    return DialogResult::Ok;
  });
  RuleEntry e = ConvertTcpRule();
  const RuleEntry before = e;
  EXPECT_FALSE(dlg->EditRule(e, true));
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Destination host name: 'nosuch.example' does not resolve."});
  EXPECT_EQ(e, before);  // not even the source half
}

// Whatever was typed as a service has to come back letter by letter, including the leading space
// of " 443". One dialog serves all five texts, so the modes are set anew on each pass.
TEST_F(RuleDialog, FailedChecksShowTheTypedServiceAgain) {
  for (const char* typed : {"8080", "-1", "8080x", " 443", "nosuch"}) {
    dlg->m_srcMode = dlg->m_dstMode = addrmode::kSingleHost;
    Then([typed](FakeRuleWindow& w) {
      w.PickProtocol("TCP");
      w.Combo(kDestination.service).Type(typed);
      // Out of range on purpose: "8080" is a valid port and would otherwise let the form pass.
      w.Edit(kSource.address[0]).text = "300";
      return DialogResult::Ok;
    });
    Then([typed](FakeRuleWindow& w) {
      // None of these texts is a list item, so they live only in the chooser's edit part.
      EXPECT_EQ(w.Combo(kDestination.service).GetCurSel(), -1) << typed;
      EXPECT_EQ(w.Combo(kDestination.service).GetEditText(), typed);
      return DialogResult::Cancel;
    });
    RuleEntry e;
    EXPECT_FALSE(dlg->EditRule(e, false));
    // Both steps must be used up, or a leftover one would run in the next pass.
    EXPECT_TRUE(frame->steps.empty());
  }
}

TEST_F(RuleDialog, AdvancedChangesNothing) {
  Then([](FakeRuleWindow& w) {
    w.Click(ruledlg::kAdvanced);
    w.Click(ruledlg::kAdvanced);
    return DialogResult::Ok;
  });
  RuleEntry e = ConvertTcpRule();
  // The destination ports 8080 and 8090 form a range. The form shows only the first of them, so
  // this also checks that an untouched range is stored whole.
  e.flags = 0x0004 | 1 | ruleflag::kDstRange;
  e.dstPortCount = 2;
  e.ports = {21, 8080, 8090};
  // Taken before the rule is loaded, to tell the load's effect from that of the Advanced clicks.
  const uint8_t modes[] = {dlg->m_srcMode, dlg->m_dstMode};
  RuleEntry expected = e;
  ASSERT_TRUE(dlg->EditRule(e, true));
  EXPECT_EQ(frame->advancedRuns, 2);
  EXPECT_EQ(e, expected);
  EXPECT_NE(modes[0], dlg->m_srcMode);  // LoadFromEntry's netmask mode, not Advanced
  EXPECT_EQ(dlg->m_srcMode, addrmode::kNetmask);
}

TEST_F(RuleDialog, AMissingServicesFileIsReportedByEachTable) {
  // Set up before the dialog, because the messages come while the dialog is being constructed;
  // this recorder gets them, not the fixture's.
  RecordingMessages own;
  CAddRuleDlg missing(&owner, std::make_unique<ScriptedFrame>(), {"/nonexistent/services"});
  // The source and the destination each have their own services table, hence the same text twice.
  EXPECT_EQ(own.Texts(), (std::vector<std::string>{"Unable to find services file.",
                                                   "Unable to find services file."}));
}
}  // namespace
