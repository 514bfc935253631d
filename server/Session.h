// One client's conversation, without sockets: it takes decoded requests and
// produces the reply bytes, so every exchange can be driven directly. The
// connection around it only reads, writes and keeps the deadlines that
// Waiting() asks for.
//
//   greeting -> login -> idle <-> listing / masquerading listing / change
//                         (idle may hold a staged chain rebuild or upload)
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/IPv4.h"
#include "server/DaemonContext.h"
#include "server/RequestCodec.h"
#include "server/StagedUpload.h"

namespace corvaned {
struct SessionOutput {
  std::string bytes;     // reply packets to send, in order
  bool close = false;    // end the connection once they are sent
  bool loggedIn = false; // this step completed the login
  bool startTls = false;  // run the TLS handshake once the bytes are sent
};

class Session {
 public:
  // What the next packet is awaited for; the connection picks the deadline.
  enum class Wait {
    kLogin,    // the login request: the login deadline (and the idle limit)
    kRequest,  // the next request: the idle limit
    kAck,      // an acknowledgement inside an exchange: the packet deadline
    kChangeAck,  // the acknowledgement of a change: the packet deadline, and
                 // the probation time too, after which a reverted change
                 // lets the client's retransmission through
  };

  // peer: an IPv4 address, or with local the uid of a local socket's peer.
  Session(DaemonContext& context, uint32_t peer, bool local = false);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The greeting.
  void Start(SessionOutput& out);
  void Receive(const Incoming& request, SessionOutput& out);
  // The connection ended without the session asking for it; why, for the log.
  void Ended(const std::string& why);
  // The TLS handshake it asked for succeeded: the rest runs inside.
  void Secured();
  bool Secure() const { return m_secure; }

  Wait Waiting() const;
  bool LoggedIn() const { return !m_user.empty(); }

 private:
  enum class Phase { kGreeting, kLogin, kIdle, kListing, kMasqListing, kChangeAck, kClosed };

  void HandleLogin(const Incoming& req, SessionOutput& out);
  bool TlsOffered() const;
  // Refuses the login with this code and closes.
  void RefuseLogin(SessionOutput& out, const std::string& why, uint8_t code);
  void HandleRequest(const Incoming& req, SessionOutput& out);
  void HandleAck(const Incoming& req, SessionOutput& out);
  void Serve(const Incoming& req, SessionOutput& out);
  void ListChain(ChainId chain, bool streaming, SessionOutput& out);
  void SendNextEntry(SessionOutput& out);
  void ListMasquerading(bool streaming, SessionOutput& out);
  void SendNextMasqEntry(SessionOutput& out);
  void BeginChain(ChainId chain, SessionOutput& out);
  void AddRule(const Incoming& req, ChainId chain, SessionOutput& out);
  void DeleteRule(const Incoming& req, ChainId chain, SessionOutput& out);
  void SetPolicy(const Incoming& req, ChainId chain, SessionOutput& out);
  void WriteState(SessionOutput& out);
  // Commits what is staged; what failed, with a log line.
  BackendResult CommitStaged();
  // Commits on probation for this session; a change that waits for its
  // token leaves it in m_token, for the reply.
  // note, when given, names the change in its revision (ChangeAuthor::note).
  BackendResult Commit(const FirewallTransaction& t, const std::string& note = {});
  // The extension's requests (link/Capability.h).
  void ConfirmByToken(SessionOutput& out);
  // Kind capability::kStatus: the backend, probation, IPv6 and other filters.
  void SendStatus(SessionOutput& out);
  void PresentToken(const Incoming& req, SessionOutput& out);
  // The history requests (kFeatureHistory).
  bool KeepsHistory() const;
  void ListRevisions(SessionOutput& out);
  void FetchRevision(const Incoming& req, SessionOutput& out);
  void RevertToRevision(const Incoming& req, SessionOutput& out);
  // The revision number a request carries; none after closing for a bad one.
  std::optional<uint32_t> RevisionNumber(const Incoming& req, SessionOutput& out);
  // The reply that answers a committed change: with its token, if it has one.
  void SendChangeReply(SessionOutput& out, uint8_t code);
  // 0x89 for a change that was refused; one refused because another change
  // was being confirmed says so to a client that asked for tokens.
  void Refuse(SessionOutput& out, const BackendResult& r);
  // A one-change transaction, committed at once.
  template <class Change>
  BackendResult CommitAlone(Change change);
  void NoteSystemError(const BackendResult& r);

  void Send(SessionOutput& out, uint8_t code, uint16_t value = 0, const uint8_t* payload = nullptr,
            size_t size = 0, uint8_t arg = 0);
  void Close(SessionOutput& out, const std::string& why);
  void Log(const std::string& what) const;
  // A line about the connection itself: before a login, at a bounded rate
  // per address (a flood of connections must not fill the disk).
  enum class LineKind : uint8_t { kAccepted = 1, kClosed = 2 };
  void LogComing(LineKind kind, const std::string& what) const;
  std::string Who() const;  // the log's name for this client
  ChangeAuthor Author() const { return {m_user, m_peerText, {}}; }
  // The audit line of a change refused before it reached the firewall.
  void AuditRefusal(ChainId chain, const std::string& what, const std::string& reason) const;

  DaemonContext& m_ctx;
  const SessionId m_id;  // how the privileged part knows this session
  const uint32_t m_peer;
  const bool m_local;
  const std::string m_peerText;
  LoginBudget& m_budget;  // the addresses' or the local users'
  Phase m_phase = Phase::kGreeting;
  std::string m_user;  // printable form, set once logged in
  bool m_secure = false;  // inside TLS
  StagedUpload m_staged;

  // The exchange in progress.
  uint8_t m_ackKind = 0;       // the acknowledgement awaited
  ChainState m_listing;        // kListing: the chain as it was when asked for
  uint8_t m_listingChain = 0;
  std::vector<MasqEntry> m_masq;  // kMasqListing
  bool m_masqCut = false;         // it held more than a listing may
  bool m_masqStreaming = false;
  size_t m_next = 0;              // the next entry to send

  bool m_refusedOne = false;   // the request being served was answered 0x89
  bool m_markAnswers = false;  // the request being served uses the extension
  bool m_passingOver = false;  // after the refusal of a request written ahead
  bool m_commitRefused = false;  // the firewall refused a change: end after the reply

  bool m_byToken = false;  // changes are confirmed over a new connection
  std::optional<ConfirmToken> m_token;  // of the change just committed, for its reply
};

}  // namespace corvaned
