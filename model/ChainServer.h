// What the host firewall state needs of its server connection: list a chain,
// run one exchange, and run several in order up to the first failure. The link implements it, so the model never names it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CRuleList;
struct Request;

class IChainServer {
 public:
  virtual ~IChainServer() = default;
  virtual bool ListChain(uint16_t chain, CRuleList& list) = 0;
  virtual bool Transact(std::unique_ptr<Request> req) = 0;
  virtual bool TransactAll(std::vector<std::unique_ptr<Request>> run) = 0;
};
