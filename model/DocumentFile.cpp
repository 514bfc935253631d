/*
 * Converts between document bytes and a host name with its firewall state. Reading decodes into a
 * local state first and appends it to data only on success.
 */
#include "model/DocumentFile.h"

#include "model/CMasqData.h"
#include "proto/CvnCodec.h"

std::vector<uint8_t> WriteDocumentBytes(const std::string& host, const CMasqData& data) {
  return EncodeCvn(host, data.State());
}

DocumentReadResult ReadDocumentBytes(std::span<const uint8_t> bytes, std::string& host,
                                     CMasqData& data) {
  FirewallState state;
  switch (DecodeCvn(bytes, host, state).status) {
    case CvnStatus::kOk:
      data.Append(state);
      return DocumentReadResult::kOk;
    case CvnStatus::kWrongSignature:
      return DocumentReadResult::kWrongSignature;
    // Any other decoding failure is reported as an early end.
    default:
      return DocumentReadResult::kEndsEarly;
  }
}
