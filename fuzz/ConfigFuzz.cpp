// The daemon's configuration file ("key = value" lines).
#include "FuzzSupport.h"
#include "server/DaemonOptions.h"

// Applies arbitrary bytes as configuration text to fresh options; a refusal without an error text
// aborts the run, while accepted options are not examined further.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvaned::DaemonOptions options;
  std::string error;
  if (!corvaned::ApplyConfigText(fuzz::Text(data, size), options, error))
    fuzz::Require(!error.empty(), "a refused configuration says why");
  return 0;
}
