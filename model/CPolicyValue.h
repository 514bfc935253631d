// One unsigned 16-bit value: a chain's policy, or a service's port.
#pragma once
#include <cstdint>

class CPolicyValue {
 public:
  static constexpr uint16_t kDefault = 4;  // accept
  CPolicyValue() = default;
  explicit CPolicyValue(uint16_t value) : m_nValue(value) {}
  uint16_t Get() const { return m_nValue; }
  void Set(uint16_t value) { m_nValue = value; }

  uint16_t m_nValue = kDefault;
};
