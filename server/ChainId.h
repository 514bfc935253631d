// The three chains as a validated type, so a code from the wire is checked
// once and can never index past the firewall afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace corvaned {
enum class ChainId : uint8_t { kForward = 0, kInput = 1, kOutput = 2 };  // wire codes

constexpr std::array<ChainId, 3> kAllChains = {ChainId::kForward, ChainId::kInput,
                                               ChainId::kOutput};

constexpr std::optional<ChainId> ChainFromCode(unsigned code) {
  if (code > 2) return std::nullopt;
  return static_cast<ChainId>(code);
}
constexpr uint8_t ChainCode(ChainId chain) { return static_cast<uint8_t>(chain); }
}  // namespace corvaned
