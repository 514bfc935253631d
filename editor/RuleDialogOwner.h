// What the rule dialog asks of the view that owns it.
#pragma once
#include <cstdint>
#include <string>

class IRuleDialogOwner {
 public:
  virtual ~IRuleDialogOwner() = default;
  virtual uint16_t ShownChain() const = 0;        // the view's m_nChain
  virtual std::string GetPolicyText() const = 0;  // selected policy name, empty when none
};
