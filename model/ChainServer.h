// What the host firewall state needs of its server connection: list a chain,
// run one exchange, and run several in order up to the first failure. The link implements it, so the model never names it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CRuleList;
struct Request;

// What became of the last change the server was asked to make. A server that
// confirms changes over a new connection says whether it kept them.
struct ChangeVerdict {
  enum class Outcome {
    kKept,      // made and kept (also: every change to a server without confirmation)
    kReverted,  // made, not confirmed in time, and undone: the firewall is as before
    kRefused,   // not made: another change was being confirmed for too long
    kFailed,    // the exchange failed, or the gateway could not undo the change
  };
  Outcome outcome = Outcome::kKept;
  std::string seconds;  // kReverted: how long after the change it was undone
};

class IChainServer {
 public:
  virtual ~IChainServer() = default;
  // Of the last Transact or TransactAll.
  virtual const ChangeVerdict& LastVerdict() const = 0;
  virtual bool ListChain(uint16_t chain, CRuleList& list) = 0;
  // Asks for the chains' listings now, in one write, where the server
  // streams listings (nothing otherwise): the ListChain of each then reads
  // its answer without asking again. The ListChain calls that follow must
  // be of these chains, in this order.
  virtual void ListAhead(std::span<const uint16_t> /*chains*/) {}
  virtual bool Transact(std::unique_ptr<Request> req) = 0;
  virtual bool TransactAll(std::vector<std::unique_ptr<Request>> run) = 0;
};
