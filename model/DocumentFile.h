// A whole document file (.cvn, proto/CvnCodec.h) and the host firewall state
// it holds.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CMasqData;

enum class DocumentReadResult { kOk, kWrongSignature, kEndsEarly };

std::vector<uint8_t> WriteDocumentBytes(const std::string& host, const CMasqData& data);
// Reads into data, which should be freshly built (empty lists); host and
// data change only when the whole document was read. On a wrong signature
// nothing after it is read.
DocumentReadResult ReadDocumentBytes(std::span<const uint8_t> bytes, std::string& host,
                                     CMasqData& data);
