/*
 * Compares the gateway's firewall as it is now with the one in the document's saved file. DoModal
 * runs Compare first and opens the form only when that succeeded, so the form finds m_title and
 * m_lines filled.
 */
#include "ui/CCompareDlg.h"

#include "app/Toolkit.h"
#include "base/FileIO.h"
#include "model/CMasqData.h"
#include "model/DocumentFile.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CHistoryDlg.h"
#include "ui/UiPrompts.h"

int CCompareDlg::DoModal() {
  ICompareForm* form = CurrentUiForms().compare;
  if (!form || !Compare()) return 2;
  return form->Run(*this);
}

bool CCompareDlg::Compare() {
  const std::string& path = m_doc.GetPathName();
  IMessageBox& box = *CurrentToolkit().messages;
  if (path.empty()) {
    box.Show("The document has not been saved: there is no file to compare.", MsgStyle::Ok);
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why, host;
  // Separate from the document's own data, so reading the file does not overwrite what the
  // document holds.
  CMasqData stored;
  if (ReadWholeFile(path, bytes, why) != FileRead::kOk ||
      ReadDocumentBytes(bytes, host, stored) != DocumentReadResult::kOk) {
    box.Show("The file " + path + " cannot be read.", MsgStyle::Ok);
    return false;
  }
  CMasqData* live = m_doc.GetMasqData();
  if (!m_doc.IsConnected() || !live->DownloadAll()) return false;
  m_title = m_doc.HostOfficialName() + " \u2192 " + FileNameOf(path);
  // The live state is the old side and the file the new one, as the title's arrow says; swapping
  // them would reverse the meaning of the lines.
  m_lines = DifferenceTexts(DiffFirewalls(live->State(), stored.State()));
  return true;
}
