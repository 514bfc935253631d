// The rules both benchmarks list and upload: distinct, as a gateway's would be.
#pragma once
#include <cstddef>

#include "proto/RuleEntry.h"
#include "proto/Vocabulary.h"

constexpr size_t kBenchRules = 255;  // per chain

inline RuleEntry BenchRule(int i) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  e.srcMask = {255, 255, 255, 255};
  e.flags = action::kAccept | protocol::kTcp;
  e.dstPortCount = 1;
  e.ports[0] = static_cast<uint16_t>(1000 + i);
  return e;
}
