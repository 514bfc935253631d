// Reading a document file as the desktop opens one, with its messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/CMasqData.h"

class CommandContext;

// bytes receives the file; false after the messages that say why it is unusable.
bool ReadDocumentFile(const CommandContext& ctx, const std::string& path,
                      std::vector<uint8_t>& bytes, std::string& host, CMasqData& data);
