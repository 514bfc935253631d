// A services file (/etc/services form) as the rule dialog's service table
// reads it.
#include "FuzzSupport.h"
#include "model/CServiceTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceMessages();
  const fuzz::BytesFile file(data, size);
  CServiceTable table({file.Path()});
  table.Load();
  for (const char* protocol : {"TCP", "UDP", "ICMP"})
    if (const auto* names = table.Table(protocol))
      for (const auto& [name, port] : *names)
        fuzz::Require(name.size() <= CServiceTable::kMaxNameLength, "service names are bounded");
  return 0;
}
