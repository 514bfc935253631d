// add and policy on a document file instead of a gateway: the file is read
// (a missing one is a firewall of empty chains with accept policies, as a
// gateway starts without its state), changed and written back atomically.
#pragma once
#include <string>

#include "model/CMasqData.h"

class CommandContext;

struct EditedDocument {
  std::string path;
  std::string host;  // the gateway the file names, kept as it was
  CMasqData data;
};

// False after the messages that say why the file is unusable.
bool LoadDocumentToEdit(const CommandContext& ctx, EditedDocument& doc);
// The exit status; `done` is the success line.
int SaveEditedDocument(const CommandContext& ctx, const EditedDocument& doc,
                       const std::string& done);
