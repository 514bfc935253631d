#include "link/CFirewallLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Messages.h"
#include "link/LoginHash.h"
#include "link/PacketStream.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "model/HostDocument.h"
#include "model/MasqLine.h"

CFirewallLink::~CFirewallLink() { CloseSocket(); }

void CFirewallLink::CloseSocket() {
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

std::string CFirewallLink::HostName() const { return m_pDoc ? m_pDoc->HostOfficialName() : ""; }

void CFirewallLink::SendRequest(const Request& req) {
  const size_t n = EncodeRequest(req, m_sendBuf.data());
  if (m_socket >= 0) SendAll(m_socket, m_sendBuf.data(), n);
}

void CFirewallLink::SendAck(uint8_t k) { SendRequest(*MakeRequest(k, 0, 0)); }

bool CFirewallLink::ReceiveReply(Reply& reply) {
  if (m_socket < 0) return false;
  const ssize_t n = ReadPacket(m_socket, m_recvBuf.data(), m_recvBuf.size());
  if (n <= 0) return false;
  if (static_cast<size_t>(n) < packet::kMinimum) {
    ReportError(msg::kProtocolNotFollowed);
    return false;
  }
  return DecodeReply(m_recvBuf.data(), static_cast<size_t>(n), reply);
}

bool CFirewallLink::ExpectCode(uint8_t awaited) {
  if (m_socket < 0) return false;
  const ssize_t n = ReadPacket(m_socket, m_recvBuf.data(), m_recvBuf.size());
  return n >= static_cast<ssize_t>(packet::kMinimum) && m_recvBuf[0] == awaited;
}

bool CFirewallLink::Open(const HostRecord& host) {
  CloseSocket();
  m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(kPort);
  int r = -1;
  if (m_socket >= 0 && !host.addresses.empty()) {
    std::memcpy(&sin.sin_addr, host.addresses.front().data(), 4);
    do {
      r = connect(m_socket, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
    } while (r < 0 && errno == EINTR);
  }
  if (r != 0) {
    CloseSocket();
    ReportError(msg::kUnableToConnect);
    return false;
  }
  const ssize_t n = ReadPacket(m_socket, m_recvBuf.data(), m_recvBuf.size());
  if (n >= static_cast<ssize_t>(packet::kMinimum)) {
    if (m_recvBuf[0] == code::kWelcome) return true;
    if (m_recvBuf[0] == code::kNotAllowed) {
      CloseSocket();
      ReportError(msg::kNotAllowed);
      return false;
    }
  }
  CloseSocket();
  return false;
}

bool CFirewallLink::Login(std::string user, std::string password) {
  std::string text = LoginText(user, password);
  password.assign(password.size(), '\0');
  // A text that does not fit one packet would go out cut short.
  if (text.empty() || text.size() > packet::kMaxPayload) {
    ReportError(msg::kUnknownError);
    return false;
  }
  auto req = MakeRequest(kind::kLogin, 0, 0, text.data(), text.size());
  SendRequest(*req);
  req.reset();
  if (m_socket < 0) {
    ReportError(msg::kProtocolNotFollowed);
    return false;
  }
  const ssize_t n = ReadPacket(m_socket, m_recvBuf.data(), m_recvBuf.size());
  if (n < static_cast<ssize_t>(packet::kMinimum)) {
    ReportError(msg::kProtocolNotFollowed);
    return false;
  }
  if (m_recvBuf[0] == code::kLoggedIn) return true;
  ReportError(msg::kNotIdentified);
  return false;
}

bool CFirewallLink::Transact(std::unique_ptr<Request> req) {
  if (!req) return false;
  SendRequest(*req);
  if (req->kind == kind::kAddRule || req->kind == kind::kDeleteRule) {
    Reply reply;
    if (!ReceiveReply(reply)) return false;
    if (reply.code == code::kRefused) {
      if (req->kind == kind::kAddRule)
        ReportError(msg::kUnableToAdd);
      else
        ReportError(msg::kUnableToDelete, std::to_string(req->flag));
      return false;
    }
    if (reply.code != code::kChanged) return false;
    SendAck(kind::kAck);
  }
  req.reset();
  if (ExpectCode(code::kDone)) return true;
  ReportError(msg::kProtocolNotFollowed);
  return false;
}

DeleteOutcome CFirewallLink::DeleteRule(uint8_t chain, unsigned number) {
  if (number < 1 || number > kMaxRuleNumber) {
    ReportError(msg::kUnableToDelete, std::to_string(number));
    return DeleteOutcome::kNotSent;
  }
  return Transact(MakeRequest(kind::kDeleteRule, chain, static_cast<uint16_t>(number)))
             ? DeleteOutcome::kDeleted
             : DeleteOutcome::kFailed;
}

bool CFirewallLink::ListChain(uint16_t chain, CRuleList& list) {
  SendRequest(*MakeRequest(kind::kListChain, static_cast<uint8_t>(chain), 0));
  Reply reply;
  if (!ReceiveReply(reply)) return false;
  for (int entries = 0;; ) {
    if (reply.code == code::kDone) return true;
    if (reply.code != code::kEntry) {
      ReportError(msg::kProtocolNotFollowed);
      return false;
    }
    if (++entries == 1 && m_pDoc && m_pDoc->GetMasqData())
      m_pDoc->GetMasqData()->SetPolicy(chain, reply.number);
    if (!reply.flag) {
      SendAck(kind::kAckEmpty);
      if (ExpectCode(code::kDone)) return true;
      ReportError(msg::kProtocolNotFollowed);
      return false;
    }
    SendAck(kind::kAck);
    // The block is zero beyond what arrived, so a short payload reads as
    // zeros rather than as stale bytes.
    list.AddEntry(std::make_unique<RuleEntry>(RuleEntry::FromWire(reply.payload->data())));
    if (!ReceiveReply(reply)) {
      ReportError(msg::kProtocolNotFollowed);
      return false;
    }
  }
}

bool CFirewallLink::ListMasquerading(IListBox& box) {
  SendRequest(*MakeRequest(kind::kListMasq, 10, 0));
  Reply reply;
  if (!ReceiveReply(reply)) {
    ReportError(msg::kLostConnection, HostName());
    return false;
  }
  while (reply.code == code::kMasqEntry) {
    MasqEntry entry;
    if (reply.payload) entry = MasqEntry::FromWire(reply.payload->data());
    box.AddString(FormatMasqLine(entry));
    SendAck(kind::kAck);
    if (!ReceiveReply(reply)) {
      ReportError(msg::kProtocolNotFollowed);
      return false;
    }
  }
  if (reply.code == code::kDone) return true;
  ReportError(msg::kProtocolNotFollowed);
  return false;
}

bool CFirewallLink::Disconnect() {
  SendAck(kind::kEnd);
  const bool ok = ExpectCode(code::kDone);
  CloseSocket();
  if (!ok) ReportError(msg::kProtocolNotFollowed);
  return ok;
}

void CFirewallLink::Drop() {
  CloseSocket();
  ReportError(msg::kServerClosed, HostName(), MsgStyle::OkStop);
}
