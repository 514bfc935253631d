// What the command tests share: a sample firewall, the lines the library
// formats for it, and a run of corvane-cli as a daemon's user.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "model/CMasqData.h"
#include "support/Loopback.h"
#include "support/TestDaemon.h"

namespace clitest {
// Three chains with a few rules each and policies other than the default.
std::unique_ptr<CMasqData> SampleFirewall();
// A document file's bytes for the state.
std::string DocumentBytes(const std::string& host, const CMasqData& data);
// Reads a document file's bytes; fails the test when they do not read.
std::unique_ptr<CMasqData> ReadDocument(const std::string& bytes, std::string* host = nullptr);

// The host line, then "<chain>\t<policy>" and the library's rule lines for
// each chain given.
std::vector<std::string> ExpectedListing(const std::string& host, const CMasqData& data,
                                         const std::vector<uint16_t>& chains);
// A rule's 52-byte stored form, to compare entries field by field.
std::string StoredForm(const RuleEntry& e);

// A daemon on address, holding stateBytes (none: empty chains) and the
// masquerading lines given. Not started yet.
std::unique_ptr<testing_support::TestDaemon> Daemon(const std::string& address,
                                                    const std::string& stateBytes = {},
                                                    std::vector<std::string> masq = {});

// The daemon's user and password in the environment, and a configuration
// (TrustingConfig) that knows the daemon's key.
CliRun As(const testing_support::TestDaemon& d, std::vector<std::string> args);
// A configuration folder of the daemon's own (XDG_CONFIG_HOME) in which its
// key is trusted already, as after a first connection.
std::string TrustingConfig(const testing_support::TestDaemon& d);
// Trusts the daemon's key in the configuration folder dir as well; dir.
std::string TrustIn(const std::string& dir, const testing_support::TestDaemon& d);
// The daemon's log lines that record a change of its firewall, in order.
std::vector<std::string> ChangeLog(const testing_support::TestDaemon& d);
// True when some client logged in since the daemon started.
bool AnyoneLoggedIn(const testing_support::TestDaemon& d);
}  // namespace clitest
