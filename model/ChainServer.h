// What the host firewall state needs of its server connection: list a chain
// and run one exchange. The link implements it, so the model never names it.
#pragma once
#include <cstdint>
#include <memory>

class CRuleList;
struct Request;

class IChainServer {
 public:
  virtual ~IChainServer() = default;
  virtual bool ListChain(uint16_t chain, CRuleList& list) = 0;
  virtual bool Transact(std::unique_ptr<Request> req) = 0;
};
