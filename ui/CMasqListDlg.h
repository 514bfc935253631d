// The "Masquerading registers" dialog object of a rule view: lists the
// gateway's masquerading table anew at every opening.
#pragma once
#include <vector>

#include "controls/CMyEdit.h"

class CWruleView;
class IListBox;
class IMasqListWindow;

class CMasqListDlg {
 public:
  static constexpr int kIdd = 101;
  static constexpr int kIdHeading = 1022;
  static constexpr int kIdList = 1061;
  static constexpr int kIdCutNote = 1062;  // ours: shown when the gateway cut the listing

  explicit CMasqListDlg(CWruleView* view) : m_pView(view) {}
  CMasqListDlg(const CMasqListDlg&) = delete;
  CMasqListDlg& operator=(const CMasqListDlg&) = delete;

  // Runs the window in force (CurrentUiForms().masqList).
  int DoModal();
  // Called by the window before it is shown: empties the list, sets the tab
  // stops, shows the heading and has the server link fill the list; when
  // the gateway said it listed only its newest flows, the window says so.
  bool OnInitDialog(IMasqListWindow& window);

  CMyEdit m_heading;
  IListBox* m_list = nullptr;  // while the window exists
  CWruleView* m_pView = nullptr;
  std::vector<int> m_tabStops{50, 120, 170, 250, 320};
};
