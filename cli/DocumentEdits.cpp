/*
 * Loads a document file for editing and writes the changed one back. The caller sets doc.path
 * first; loading fills in the host and data, and saving writes both to the same path.
 */
#include "cli/DocumentEdits.h"

#include <unistd.h>

#include "app/Messages.h"
#include "base/FileIO.h"
#include "cli/CommandContext.h"
#include "cli/DocumentReading.h"
#include "cli/ExitStatus.h"
#include "model/DocumentFile.h"
#include "proto/Vocabulary.h"

bool LoadDocumentToEdit(const CommandContext& ctx, EditedDocument& doc) {
  // F_OK tests for existence, not readability: a file that is there but unreadable goes on to
  // ReadDocumentFile and fails there, and is not mistaken for an empty firewall.
  if (access(doc.path.c_str(), F_OK) != 0) {
    for (uint16_t c : chain::kOrder) doc.data.SetPolicy(c, action::kAccept);
    return true;
  }
  std::vector<uint8_t> bytes;
  return ReadDocumentFile(ctx, doc.path, bytes, doc.host, doc.data);
}

int SaveEditedDocument(const CommandContext& ctx, const EditedDocument& doc,
                       const std::string& done) {
  std::string why;
  if (!WriteFileAtomically(doc.path, AsChars(WriteDocumentBytes(doc.host, doc.data)), why)) {
    ReportError(msg::kFailedToSave);
    if (!why.empty()) ctx.err << why << '\n';
    return exitstatus::kFailed;
  }
  ctx.Succeeded(done);
  return exitstatus::kSuccess;
}
