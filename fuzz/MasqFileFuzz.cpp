// The daemon's masquerading file, one connection per line.
#include "FuzzSupport.h"
#include "server/MasqFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<MasqEntry> entries;
  std::string error;
  if (!corvaned::ParseMasqTable(fuzz::Text(data, size), entries, error))
    fuzz::Require(!error.empty(), "a refused masquerading file says why");
  return 0;
}
