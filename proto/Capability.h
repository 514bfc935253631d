// The opt-in extension our daemon offers and our client uses: uploads
// written ahead of their answers, and listings without per-entry
// acknowledgements. The daemon advertises it in its greeting, in fields a
// client gives no meaning to; a client that sees any other greeting speaks
// the lock-step protocol unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

namespace capability {
// A greeting 0x81 whose reserved byte and value are exactly these.
constexpr uint8_t kMarkReserved = 0xC5;
constexpr uint16_t kMarkValue = 0x5049;

// Bits of a request's reserved byte; a lock-step client sends 0 there, and
// the client sets them only towards a daemon that sent the mark.
// Kinds 2 and 7: every entry and the closing 0x88 follow in one go, and the
// client sends no acknowledgements for them.
constexpr uint8_t kStreamListing = 0x01;
// Written without waiting for the answer to the request before it. After a
// refusal the daemon discards the staged upload and passes over every
// request so marked that was already in flight, up to the next one without
// the mark.
constexpr uint8_t kWrittenAhead = 0x02;
// On a login (kind 1 or kPasswordLogin): the client speaks the extension,
// so the daemon marks the login's answer, which proves the extension before
// any upload. With kLoginByToken too, towards a greeting with
// kFeatureConfirmToken, the login is also kConfirmByToken: a 0x82 with
// kLoginByToken in its arg byte and the probation time in tenths as its
// value says that this session's changes are confirmed by token. A daemon
// that knows neither bit answers as ever, unmarked, and the client asks
// as before.
constexpr uint8_t kLoginMarked = 0x04;
constexpr uint8_t kLoginByToken = 0x08;

// A listing holds at most this many entries: a client takes no more. The
// daemon cuts a longer masquerading listing to its newest flows, and to a
// client that streams it (kStreamListing) says so in the arg byte of the
// closing 0x88; a lock-step listing ends as ever.
constexpr size_t kMaxListing = 65535;
constexpr uint8_t kListingCut = 0x01;

// Feature bits in the marked greeting's arg byte (packet byte 1); a client
// uses a feature only when its bit is there.
// TLS: see below.
constexpr uint8_t kFeatureTls = 0x01;
// The daemon reports its status (proto/GatewayStatus.h): after the login,
// kind kStatus is answered with one 0x84 per line, its payload the line's
// text, then 0x88; the client sends no acknowledgements.
constexpr uint8_t kFeatureStatus = 0x04;
constexpr uint8_t kStatus = 0x20;
// Changes confirmed over a new connection: see below.
constexpr uint8_t kFeatureConfirmToken = 0x02;
// The daemon marks its answers to the two bits above: every packet answering
// a request written ahead, and every packet of a streamed listing, carries
// kMarkReserved in its reserved byte (byte 5), which a lock-step server
// leaves 0. The client asks for the extension only towards a greeting with
// this bit, uses it only once an answer came marked, and speaks lock-step
// from the first answer that should have been marked and was not.
constexpr uint8_t kFeatureAnswerMarker = 0x10;

// TLS (kFeatureTls). kStartTls (no payload) as the first request: the
// daemon's TLS 1.3 handshake answers it and the rest of the session, the
// login included, runs inside. There the client logs in with
// kPasswordLogin: user name, line feed and the password itself, which the
// daemon checks against its modern hash; outside TLS the daemon closes such
// a request without looking at it.
constexpr uint8_t kStartTls = 0x2C;
constexpr uint8_t kPasswordLogin = 0x2D;

// Confirmation over a new connection (kFeatureConfirmToken). After kind
// kConfirmByToken (answered 0x88, its value the probation time in tenths of
// a second), a change of this session that goes on probation is kept only
// when its one-time token comes back over a connection made after it. The
// token (kTokenSize bytes) is the payload of the change's reply: 0x85 for
// kinds 3 and 4, 0x88 for kind 5, and 0x88 to kEndChange, which commits a
// chain rebuild or whole upload staged before it. kPresentToken carries a
// token in the first bytes of its payload (the client's payload block of 72
// bytes, as a rule's): as the first request of a new connection it keeps the change, and
// is answered 0x88 with the verdict in its arg byte and the time from the
// change in its value (tenths of a second); 0x89 for a token nobody knows;
// the daemon closes that connection then. On the session that made the
// change it waits until the change is settled and answers the same, the
// connection going on. The session's next request or its acknowledgement of
// the reply never confirms such a change.
constexpr uint8_t kConfirmByToken = 0x23;
constexpr uint8_t kEndChange = 0x24;
constexpr uint8_t kPresentToken = 0x25;
constexpr size_t kTokenSize = 16;
// The verdict of kPresentToken (0x88's arg byte).
constexpr uint8_t kVerdictKept = 1, kVerdictReverted = 2, kVerdictRevertFailed = 3;
// The value of a 0x89 refusing a change to a session that asked for tokens:
// another session's change was being confirmed for longer than the wait.
constexpr uint16_t kRefusedBusy = 1;

// The daemon keeps revisions of the firewall and answers these requests
// (each of its answers goes out at once, without acknowledgements):
// - kListRevisions: one 0x84 per revision kept, oldest first, its payload
//   EncodeRevisionPayload (proto/RevisionInfo.h), then 0x88;
// - kFetchRevision, payload the revision's number (32 bits): a 0x84 with arg
//   kRevisionHeader and that payload, then each chain in the order forward,
//   output, input as a listing gives it (0x84 per rule with the chain in arg,
//   the policy in value and the 72-byte rule, or one 0x84 without payload for
//   a chain without rules), then 0x88; 0x89 for a revision not kept;
// - kRevertToRevision, payload the number: puts that revision's firewall back
//   as one change of this session (on probation where changes are, answered
//   as a policy change is), which becomes a revision of its own; 0x89 when
//   the revision is not kept or the change is refused.
constexpr uint8_t kFeatureHistory = 0x08;
constexpr uint8_t kListRevisions = 0x26;
constexpr uint8_t kFetchRevision = 0x27;
constexpr uint8_t kRevertToRevision = 0x28;
constexpr uint8_t kRevisionHeader = 0xFF;

// True for n bytes of an answer (n >= 11) that carry the answer marker.
bool IsMarkedAnswer(const uint8_t* packet, size_t n);

// True for n bytes of greeting that carry the mark.
bool IsMarkedGreeting(const uint8_t* packet, size_t n);
// The feature bits of a marked greeting (0 for any other).
uint8_t GreetingFeatures(const uint8_t* packet, size_t n);
// The daemon's greeting 0x81 with the mark and these feature bits, into buf
// (at least 11 bytes); returns its size.
size_t EncodeMarkedGreeting(uint8_t* buf, uint8_t features = 0);
}  // namespace capability
