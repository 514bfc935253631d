// The server link of one document: one TCP connection to the firewall
// server on port 9500, and every request/reply exchange over it.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/Toolkit.h"
#include "base/Transport.h"
#include "link/LinkWaits.h"
#include "proto/GatewayStatus.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "link/PacketStream.h"
#include "link/TokenConfirmation.h"
#include "model/ChainServer.h"

class CRuleList;
class IHostDocument;
class IListBox;
struct MasqEntry;

// What DeleteRule did.
enum class DeleteOutcome {
  kDeleted,  // the server deleted the rule (0x85, then 0x88)
  kFailed,   // the exchange failed (refused with 0x89, or broken): the caller
             // treats the connection as lost, as after any failed Transact
  kNotSent,  // the rule number does not fit the request's one byte: 63102 was
             // shown, nothing was sent, the connection is intact
};

class CFirewallLink : public IChainServer {
 public:
  // The client always speaks to this port.
  static constexpr uint16_t kPort = 9500;
  // Rule numbers travel in one byte: positions 1 to 255 can be deleted.
  static constexpr unsigned kMaxRuleNumber = 255;
  // More entries than this in one listing is a hostile or broken server.
  static constexpr size_t kMaxListEntries = capability::kMaxListing;

  CFirewallLink() = default;
  ~CFirewallLink() override;  // closes a socket still open, silently
  CFirewallLink(const CFirewallLink&) = delete;
  CFirewallLink& operator=(const CFirewallLink&) = delete;

  void SetDocument(IHostDocument* doc) { m_pDoc = doc; }
  bool IsOpen() const { return m_socket >= 0; }
  // True while an exchange waits for the server: nothing else may use the
  // link until it ends (the desktop keeps other documents working meanwhile).
  bool InWait() const { return m_waiting > 0; }
  // The limit of each wait (DefaultLinkWaits() until set).
  void SetWaits(const LinkWaits& waits) { m_waits = waits; }
  const LinkWaits& Waits() const { return m_waits; }
  // What the system said when the last connect or read failed ("Connection
  // refused", "no answer within 30 s", "the listing did not end within
  // 33 s"); empty when it said nothing.
  const std::string& LastFailure() const { return m_failure; }

  // Assembles the request in m_sendBuf and sends it; a failed send is not
  // reported (the read that follows fails).
  void SendRequest(const Request& req);
  // Sends it now, even while TransactAll writes ahead.
  void SendNow(const Request& req);
  // Reads one whole packet into m_recvBuf and decodes it. False when the read
  // fails, times out, the peer closed, or the checksum does not match; a
  // packet that is cut short or announces fewer than 11 bytes also shows 63002.
  bool ReceiveReply(Reply& reply);
  // Reads one packet; true when it is whole and has the given code.
  // Shows nothing.
  bool ExpectCode(uint8_t code);

  // Connects to the host's first address and checks the greeting (0x81).
  // A wait the user cancels (here or in any later exchange) closes the
  // connection with 63140 naming the host, and the link says nothing more
  // until the next Open.
  // Shows 63000 when the connect fails or the host does not greet in time,
  // 63100 for greeting 0x83. On failure the socket is closed again.
  // With a trust installed (CurrentLinkPrompts), a greeting that offers TLS is
  // answered with kStartTls and the session goes on inside TLS once the
  // trust accepts the daemon's key; a gateway the trust refuses (a key it
  // does not accept, or a pinned one without TLS) shows 63000, and
  // LastFailure says why.
  // 63000 names the host as typed (the record's name when none is given)
  // and LastFailure.
  bool Open(const HostRecord& host, uint16_t port = kPort, const std::string& typed = {});
  // True when the last Open's 63000 told LastFailure already.
  bool FailureTold() const { return m_failureTold; }
  // Kind 1 with user name, line feed and password hash; true on 0x82.
  // Inside TLS, kPasswordLogin with the password itself instead, so the
  // whole password counts. The password is never kept or shown.
  bool Login(std::string user, std::string password);
  // True while the session runs inside TLS.
  bool Secure() const { return m_secure; }

  // Sends a request of kind 3, 4, 5, 6, 11 or 12 and waits for the end of
  // its exchange; true when it ended with 0x88. Towards a daemon that
  // confirms changes over a new connection, a change's reply carries a
  // token: the link then presents it over a connection of its own, and
  // true means the daemon kept the change. A change the daemon undid is
  // reported (its own message) and is false, with LastVerdict() kReverted;
  // the connection goes on then. For kind 4 the rule number is
  // the request's flag byte; rule numbers above 255 must go through
  // DeleteRule (MakeRequest keeps only their low 8 bits).
  bool Transact(std::unique_ptr<Request> req) override;
  // Transact for each request in order, stopping at the first failure, with
  // its message. Towards a daemon with the extension the whole run (and the
  // acknowledgement after each kind 3 or 4) is written ahead of the answers,
  // which are checked in order as they arrive, as Transact checks them.
  // Towards a daemon that confirms by token, the run is one change, settled
  // at its end as Transact settles one.
  bool TransactAll(std::vector<std::unique_ptr<Request>> run) override;
  const ChangeVerdict& LastVerdict() const override { return m_verdict; }
  // Deletes rule `number` (position from 1) of a chain. A number outside 1
  // to 255 is never sent truncated: 63102 with the number, kNotSent.
  DeleteOutcome DeleteRule(uint8_t chain, unsigned number);

  // Towards a daemon with the extension, listings arrive in one go without
  // acknowledgements; what they fill and show is the same.
  // Kind 2: fills the (empty) list with the chain's entries and passes the
  // first reply's policy to the document's CMasqData::SetPolicy. A listing
  // longer than kMaxListEntries fails with 63002.
  bool ListChain(uint16_t chain, CRuleList& list) override;
  // Only once the daemon proved the extension on this connection.
  void ListAhead(std::span<const uint16_t> chains) override;
  // Kind 7: appends one line per masquerading entry to the list box (and
  // the entry itself to entries, when given).
  bool ListMasquerading(IListBox& list, std::vector<MasqEntry>* entries = nullptr);
  // The last masquerading listing was whole, or our daemon said it cut it to
  // its newest kMaxListEntries flows (only a streamed listing can say so).
  bool MasqueradingCut() const { return m_masqCut; }

  // Whether the daemon reports its status on this connection (our daemon's
  // extension, not when speaking lock-step).
  bool OffersStatus() const {
    return Extended() && (m_peerFeatures & capability::kFeatureStatus);
  }
  // Kind capability::kStatus, only where OffersStatus; false (reported) when
  // the answer does not follow the extension.
  bool QueryStatus(GatewayStatus& out);

  // Kind 10, expects 0x88, then closes the socket. The socket is closed
  // whatever the answer; 63002 when it was not 0x88. Towards a daemon with
  // the extension the socket is closed once kind 10 is sent, without
  // waiting for the answer.
  bool Disconnect();
  // Closes the socket without a word to the server and shows 63107 (nothing
  // after a cancelled wait, which said why).
  void Drop();

  // Whether to ask a daemon that offers it to confirm changes over a new
  // connection (on by default; set before Login). Off, or towards any
  // other server, a change is kept by the daemon's own rule for every
  // client.
  void ConfirmOverNewConnection(bool confirm) { m_wantTokens = confirm; }
  // True once the daemon agreed, for this connection.
  bool ConfirmsByToken() const { return m_tokens; }

  // Speak the lock-step protocol even to a daemon that offers the
  // extension (corvane-cli --lock-step, [Connection] Extensions=0,
  // comparisons and benchmarks).
  void SpeakLockStep(bool lockStep) { m_lockStep = lockStep; }
  // True while connected to a daemon whose greeting offered the extension
  // and that has not answered unmarked since, unless told to speak
  // lock-step: its requests ask for the extension.
  bool Extended() const {
    return m_extension != Extension::kNone && !m_lockStep && m_waits.extensions;
  }
  // True once an answer on this connection came marked: uploads are then
  // written ahead.
  bool ExtensionProven() const { return Extended() && m_extension == Extension::kProven; }
  // True while connected to a daemon whose greeting offered its revisions
  // (link/RevisionRequests.h), unless told to speak lock-step.
  bool OffersHistory() const {
    return (m_peerFeatures & capability::kFeatureHistory) && !m_lockStep && m_waits.extensions;
  }

 private:
  void CloseSocket();
  // ReportError, unless the user cancelled a wait since the last Open.
  void Report(unsigned id, const std::string& text = {}, MsgStyle style = MsgStyle::Ok) const;
  // 63000 with the host and LastFailure.
  void ReportUnableToConnect();
  // A wait the user cancelled: closes the connection and says so, once.
  void Cancelled();
  void SendAck(uint8_t kind);
  // The acknowledgement of a listing entry; none when the listing streams.
  void SendListAck(uint8_t kind, bool streaming);
  // For the life of a listing: sends its request (kind 2 or 7), asking to
  // stream when the daemon offers it, and has its first answer tell.
  class MarksProbe {
   public:
    MarksProbe(CFirewallLink& link, uint8_t kind, uint8_t arg);
    ~MarksProbe() { m_link.m_marks = Marks::kNone; }
    MarksProbe(const MarksProbe&) = delete;
    MarksProbe& operator=(const MarksProbe&) = delete;

   private:
    CFirewallLink& m_link;
  };
  std::string HostName() const;
  // The link's waits, with the toolkit's observer unless it has its own.
  LinkWaits Waiting() const;
  // A listing's own limit: from its request, growing with its entries.
  struct ListingLimit {
    LinkWaits::Clock::time_point start;
    std::chrono::milliseconds limit;
  };
  // One bounded read into m_recvBuf, within the listing's limit too when
  // given; notes why it failed.
  ReadOutcome ReadWithin(const ListingLimit* listing = nullptr);
  bool ReceiveReplyWithin(Reply& reply, const ListingLimit* listing);
  ListingLimit StartListing() const;
  void CountEntry(ListingLimit& listing, size_t entries) const;
  // Asks the daemon for tokens after the login, when it offers them.
  bool AskForTokens();
  // The reply to a change was read: the verdict of its token, reported to
  // the user unless the change was kept.
  bool Settle(const ChangeToken& token, TokenAnswer answer);
  // Presents the token over a connection of its own, within the probation.
  TokenAnswer PresentToken(const ChangeToken& token);
  // The exchange failed: false, with the verdict saying so.
  bool Failed();
  // A change was refused: when the daemon said that another change was
  // being confirmed, that is reported and true.
  bool RefusedBusy(const Reply& reply);
  // After the greeting: starts TLS where it is offered and wanted, and asks
  // the trust about the key or about a session in the clear.
  bool SecureAsTrusted(const HostRecord& host, uint16_t port, uint8_t features);
  // What the peer showed of the extension on this connection.
  enum class Extension {
    kNone,     // no offer, or an answer that should have been marked was not
    kOffered,  // a marked greeting with the answer marker
    kProven,   // an answer came marked
  };
  // Which of the answers now awaited must carry the marker.
  enum class Marks {
    kNone,      // none: lock-step
    kProbe,     // the next tells whether the peer speaks the extension
    kRequired,  // all: the peer proved it and the requests rely on it
  };
  // After an answer: false when it had to be marked and was not.
  bool CheckAnswerMark();

  std::array<uint8_t, packet::kRecvBuffer> m_recvBuf{};
  ReadAhead m_ahead;  // what the socket gave beyond the last packet
  std::array<uint8_t, packet::kSendBuffer> m_sendBuf{};
  int m_socket = -1;
  std::unique_ptr<Transport> m_transport;  // over m_socket while it is open
  bool m_secure = false;                   // m_transport is TLS
  // The key of the last session opened inside TLS, kept past its close: a
  // change of it is confirmed inside TLS only, to that key.
  std::string m_keyFingerprint;
  IHostDocument* m_pDoc = nullptr;
  LinkWaits m_waits = DefaultLinkWaits();
  std::string m_failure;     // what LastFailure says
  std::string m_peerName;    // the host last opened, for messages before the document knows it
  bool m_cancelled = false;  // a wait was cancelled since the last Open
  std::string m_typedHost;   // the host as the user typed it, for 63000
  bool m_failureTold = false;
  int m_waiting = 0;         // waits in progress (see InWait)
  Extension m_extension = Extension::kNone;
  Marks m_marks = Marks::kNone;
  uint8_t m_peerFeatures = 0;  // of the greeting
  bool m_wantTokens = true;
  bool m_tokens = false;          // the daemon confirms this connection's changes by token
  uint16_t m_probationTenths = 0;  // how long it waits for a token
  IPv4 m_address{};               // where the connection goes, for a new one
  uint16_t m_port = kPort;
  ChangeVerdict m_verdict;
  bool m_lockStep = false;
  bool m_masqCut = false;
  PendingWrites* m_pending = nullptr;  // set while TransactAll writes ahead
  std::vector<uint8_t> m_aheadRoom;    // kept from one run written ahead to the next
  std::deque<uint16_t> m_listedAhead;  // chains whose listing was asked for ahead
};
