// A whole document file (.cvn): signature "CV", host name, then the host
// firewall state's chain sections.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CMasqData;

enum class DocumentReadResult { kOk, kWrongSignature, kEndsEarly };

std::vector<uint8_t> WriteDocumentBytes(const std::string& host, const CMasqData& data);
// Reads into data, which should be freshly built (empty lists). On a wrong
// signature nothing after it is read.
DocumentReadResult ReadDocumentBytes(std::span<const uint8_t> bytes, std::string& host,
                                     CMasqData& data);

// Writes a temporary file beside path and renames it over path only when all
// bytes were written, so a failed save leaves the old file as it was. error,
// when given, then says why.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);
// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
