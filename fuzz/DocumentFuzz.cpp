// Document files (.cvn) as the desktop and corvane-cli read them: any bytes
// either fail cleanly or give a state that writes back to the same state.
#include "FuzzSupport.h"
#include "model/CMasqData.h"
#include "proto/CvnCodec.h"
#include "model/DocumentFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string host;
  CMasqData doc;
  if (ReadDocumentBytes({data, size}, host, doc) != DocumentReadResult::kOk) return 0;
  const std::vector<uint8_t> written = WriteDocumentBytes(host, doc);
  std::string hostBack;
  FirewallState back;
  fuzz::Require(DecodeCvn(written, hostBack, back).ok(), "a written document reads back");
  fuzz::Require(hostBack == host && back == doc.State(), "a document reads back as written");
  return 0;
}
