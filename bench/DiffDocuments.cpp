// Writes two firewalls of 3 x 4096 distinct rules as documents, the second
// the first after an afternoon's edits: in each chain 40 rules changed in
// one field, 20 removed, 20 added and 10 moved. For bench/history.sh:
//   bench_diff_documents A.cvn B.cvn
#include <cstdio>
#include <fstream>

#include "proto/CvnCodec.h"

namespace {
RuleEntry Rule(int chainCode, int i) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, static_cast<uint8_t>(chainCode), static_cast<uint8_t>(i >> 8),
           static_cast<uint8_t>(i)};
  e.srcMask = {255, 255, 255, 255};
  e.flags = action::kAccept | protocol::kTcp;
  e.dstPortCount = 1;
  e.ports[0] = static_cast<uint16_t>(1000 + i % 5000);
  return e;
}

bool Write(const char* path, const FirewallState& state) {
  const std::vector<uint8_t> bytes = EncodeCvn("bench", state);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_diff_documents A.cvn B.cvn\n");
    return 2;
  }
  FirewallState a, b;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 4096; ++i) a[c].rules.push_back(Rule(c, i));
    auto& rules = b[c].rules;
    rules = a[c].rules;
    for (int k = 0; k < 40; ++k) rules[static_cast<size_t>(k * 100 + 7)].flags = action::kReject | protocol::kTcp;
    for (int k = 0; k < 10; ++k) {  // moved forward by a stretch
      const RuleEntry moved = rules[static_cast<size_t>(k * 300 + 50)];
      rules.erase(rules.begin() + (k * 300 + 50));
      rules.insert(rules.begin() + (k * 300 + 250), moved);
    }
    for (int k = 0; k < 20; ++k) rules.erase(rules.begin() + (k * 190 + 30));
    for (int k = 0; k < 20; ++k) rules.insert(rules.begin() + (k * 200 + 11), Rule(c, 5000 + k));
  }
  return Write(argv[1], a) && Write(argv[2], b) ? 0 : 1;
}
