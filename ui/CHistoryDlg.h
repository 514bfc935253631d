// The "History" dialog object of a document: the revisions its gateway
// keeps, what each changed, and going back to one.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "proto/FirewallDiff.h"
#include "proto/RevisionInfo.h"

class CCorvaneDoc;

class CHistoryDlg {
 public:
  explicit CHistoryDlg(CCorvaneDoc& doc) : m_doc(doc) {}

  // Loads the revisions, then runs the window in force
  // (CurrentUiForms().history); 2 when nothing could be loaded.
  int DoModal();
  // Lists the revisions again, newest first. False after a message when the
  // gateway keeps none, or after the exchange failed (the connection is
  // then lost, as after any failed exchange).
  bool Load();
  const std::vector<RevisionInfo>& Revisions() const { return m_revisions; }
  // One row of the list: number, time, user, address, summary, tab-separated.
  static std::string RowText(const RevisionInfo& r);
  // What the revision at index changed, from the revision kept before it
  // (for the oldest, from empty chains): "+"/"-"/"~" lines.
  std::vector<std::string> ChangeLines(size_t index);
  // Shows what a revert to the revision at index changes and asks; on Yes
  // the gateway puts it back (one change, on probation where changes are)
  // and the document shows the firewall anew. True when it was reverted.
  bool Revert(size_t index);

 private:
  bool Fetch(uint32_t number, FirewallState& out);
  CCorvaneDoc& m_doc;
  std::vector<RevisionInfo> m_revisions;
};

// The lines of a difference, "+ forward rule 3: ..." (DiffLines).
std::vector<std::string> DifferenceTexts(const FirewallDiff& diff);
