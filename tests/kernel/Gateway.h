// The topology with `corvaned --backend kernel` running in the gateway's
// namespace, and a client logged in to it from the inside host.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Namespaces.h"
#include "proto/RuleEntry.h"
#include "support/FakeHostDocument.h"
#include "support/RecordingMessages.h"
#include "support/TestDaemon.h"

namespace kerneltest {
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // How long a change stays on probation.
  virtual const char* ConfirmSeconds() const { return "1"; }
  // Whether the test's clients have their changes confirmed over a new
  // connection; without, the daemon's rule for every other client holds.
  virtual bool ByToken() const { return false; }
  // More of the daemon's options, before its first start.
  virtual void Configure(testing_support::TestDaemonOptions&) {}
  // The firewall the daemon keeps aside while a change is on probation.
  std::string PreviousPath() const { return daemon->Dir() + "/previous-firewall"; }
  // Waits (bounded) until no change is on probation any more, or until one is.
  bool Settled() const;
  bool OnProbation() const;
  // The inside host's source ports of its connections to the daemon.
  std::vector<uint16_t> ClientPorts();
  void TearDown() override;

  // Starts (or restarts) the daemon in the gateway namespace.
  bool StartDaemon();
  // Opens a logged-in connection from the inside host.
  bool Connect(FakeHostDocument& doc);

  bool AddRule(uint16_t chain, const RuleEntry& e, FakeHostDocument* doc = nullptr);
  bool SetPolicy(uint16_t chain, uint16_t policy, FakeHostDocument* doc = nullptr);
  std::vector<RuleEntry> List(uint16_t chain, uint16_t* policy = nullptr);
  std::vector<std::string> Masquerading();
  // nft's own view of the daemon's table in the gateway ("" when absent).
  std::string KernelTable();
  // Waits (bounded) until that view holds the text.
  bool KernelShows(const std::string& text);

  Topology net;
  std::unique_ptr<testing_support::TestDaemon> daemon;
  RecordingMessages messages;
  FakeHostDocument doc;  // the administrator's session
};

// A rule that accepts (or does what flags say to) tcp or udp to one or more
// destination ports, from any host to any host.
RuleEntry PortRule(uint16_t flags, std::initializer_list<uint16_t> dstPorts, bool range = false);

// The text with the revert's time in whole seconds ("after 2.3 s" reads
// "after 2 s"): the daemon reverts at the probation's end or a moment later
// on a loaded machine, and says how long it was.
std::string WholeSeconds(const std::string& text);
}  // namespace kerneltest
