// The "Compare with Gateway" dialog object of a document: what differs from
// the gateway's firewall now to the document as it was saved (what opening
// it and pushing it would change).
#pragma once
#include <string>
#include <vector>

class CCorvaneDoc;

class CCompareDlg {
 public:
  explicit CCompareDlg(CCorvaneDoc& doc) : m_doc(doc) {}

  // Compares, then runs the window in force (CurrentUiForms().compare); 2
  // when nothing could be compared.
  int DoModal();
  // Reads the document's file and the gateway's chains anew. False after a
  // message when the document has no file or it cannot be read, or after a
  // failed exchange (the connection is then lost).
  bool Compare();

  std::string m_title;               // "gateway → file.cvn"
  std::vector<std::string> m_lines;  // "+"/"-"/"~" lines; none when the same

 private:
  CCorvaneDoc& m_doc;
};
