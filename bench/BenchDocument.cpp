// Writes the benchmarks' firewall (3 x 255 distinct rules) as a document
// for HOST, for corvane-cli push in bench/compare.sh:
//   bench_document HOST FILE.cvn
#include <cstdio>
#include <fstream>

#include "bench/BenchRules.h"
#include "proto/CvnCodec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_document HOST FILE.cvn\n");
    return 2;
  }
  FirewallState state;
  for (ChainState& c : state)
    for (int i = 0; i < static_cast<int>(kBenchRules); ++i) c.rules.push_back(BenchRule(i));
  const std::vector<uint8_t> bytes = EncodeCvn(argv[1], state);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
