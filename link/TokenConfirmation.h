// The client's side of confirmation over a new connection (kinds 0x23 to
// 0x25, link/Capability.h): the token a change's reply carries, and what
// the daemon answers when it is presented.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/IPv4.h"
#include "link/LinkWaits.h"
#include "proto/Packet.h"

using ChangeToken = std::array<uint8_t, 16>;

// What the daemon answered to a token.
struct TokenAnswer {
  enum class Kind {
    kNone,          // no answer: no connection could be made, or it broke
    kUnknown,       // 0x89: the daemon knows no change of this token
    kKept,
    kReverted,
    kRevertFailed,  // the change was not confirmed and could not be undone
  };
  Kind kind = Kind::kNone;
  uint16_t tenths = 0;  // from the change to the verdict
};

// The token in a change's reply; none when it carries none.
std::optional<ChangeToken> TokenOf(const Reply& reply);
// The request presenting a token.
std::unique_ptr<Request> TokenRequest(const ChangeToken& token);
TokenAnswer DecodeTokenAnswer(const Reply& reply);

// A connected TCP socket to address:port, or -1 with failure set to what
// the system said (or how long the wait was) when none could be made
// within waits.
int ConnectWithin(const IPv4& address, uint16_t port, const LinkWaits& waits,
                  std::string& failure);

// Opens a connection of its own to address:port and presents the token as
// its first request; every wait has waits' limit. Closes it again. With a
// key fingerprint (the session that made the change ran inside TLS) the
// token goes only inside TLS, to a daemon that shows that key: a greeting
// without TLS or another key is given no token.
TokenAnswer PresentOverNewConnection(const IPv4& address, uint16_t port, const ChangeToken& token,
                                     const LinkWaits& waits, const std::string& keyFingerprint = {});

// Seconds from tenths, as a message shows them: "10", "1.5".
std::string SecondsText(uint16_t tenths);
