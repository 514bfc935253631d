// The string catalogue and ReportError, through which every message is shown.
#pragma once
#include <string>

#include "app/Toolkit.h"

namespace msg {
constexpr unsigned kSocketsFailed = 104;
constexpr unsigned kAccept = 62000, kConvert = 62001, kReject = 62002, kBlock = 62003;
constexpr unsigned kInput = 62100, kOutput = 62101, kForward = 62102;
constexpr unsigned kRuleHeading = 62200, kMasqHeading = 62201;
constexpr unsigned kUnableToConnect = 63000, kNotIdentified = 63001, kProtocolNotFollowed = 63002,
                   kUnknownError = 63003, kInsufficientMemory = 63004, kFileNotFound = 63005;
constexpr unsigned kNotAllowed = 63100, kUnableToAdd = 63101, kUnableToDelete = 63102,
                   kLostConnection = 63104, kStillConnected = 63105, kNotConnected = 63106,
                   kServerClosed = 63107, kUnconnected = 63108;
constexpr unsigned kSelectRule = 63120, kChangePolicy = 63121, kUpdateFromFile = 63122,
                   kIncorrectData = 63123, kWriteScript = 63124;
// The packet test: its result and the checks of its fields.
constexpr unsigned kRuleMatches = 63130, kPolicyApplies = 63131, kFateUnknown = 63132,
                   kEnterAddress = 63133, kEnterPort = 63134, kDoesNotResolve = 63135;
// A change the gateway did not keep, or did not make.
constexpr unsigned kChangeUndone = 63140, kAnotherChangeConfirming = 63141,
                   kChangeNotUndone = 63142;
// A wait for a server that the user cancelled.
constexpr unsigned kStoppedWaiting = 63150;
// A field of the rule dialog that OK cannot take: the field, then why.
constexpr unsigned kFieldRefused = 63151;
// Another table filters the gateway's packets too: the host, then the tables.
constexpr unsigned kOtherFilters = 63160;
// The masquerading listing holds only the newest flows: how many.
constexpr unsigned kMasqCut = 63170;
constexpr unsigned kAppName = 57344;
// The toolkit's own messages, kept in the same catalogue.
constexpr unsigned kPositiveInteger = 61719, kIntegerBetween = 61714;
constexpr unsigned kTooManyChars = 61720, kUnexpectedFormat = 61721, kFailedToOpen = 61722,
                   kFailedToSave = 61723;
}  // namespace msg

// The text of a catalogue entry; empty for an unknown id.
std::string LoadString(unsigned id);

// The entry with every "%1" replaced by text (and "%2" by text2).
std::string FormatMessage(unsigned id, const std::string& text = {},
                          const std::string& text2 = {});

// Shows the formatted entry through the toolkit's message box.
MsgButton ReportError(unsigned id, const std::string& text = {}, MsgStyle style = MsgStyle::Ok);
