/*
 * Shows the masquerading registers as a list under a column heading, in a window that the dialog
 * object fills through the IMasqListWindow interface. Run builds the window, lets OnInitDialog
 * work on it, then runs it.
 */
#include "ui/gui/MasqListForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "controls/gui/TabStopListBox.h"
#include "app/gui/TemplateDialog.h"
#include "controls/gui/HeadingWidget.h"
#include "ui/CMasqListDlg.h"

namespace {
class MasqListWindow : public TemplateDialog, public IMasqListWindow {
 public:
  explicit MasqListWindow(CMasqListDlg& dlg)
      : TemplateDialog(CMasqListDlg::kIdd, QStringLiteral("Masquerading registers"), 446, 260,
                       Arial10(), FrameStyle::kNoSystemMenu, QApplication::activeWindow()) {
    AddButton(1, QStringLiteral("&Accept"), 198, 226, 50, 18, true);
    m_list = new TabStopListBox(CMasqListDlg::kIdList, this);
    m_list->SetUnitScale(UnitScale());
    Place(m_list, 29, 44, 389, 165);
    m_heading = new HeadingWidget(dlg.m_heading, CMasqListDlg::kIdHeading, this);
    Place(m_heading, 29, 32, 377, 14);
    m_heading->setFocusPolicy(Qt::NoFocus);
    // Between the list and the button; hidden unless the gateway cut the
    // listing. Room for two lines, for a window narrowed to a small screen.
    m_cutNote = AddLabel({}, 29, 210, 389, 16);
    m_cutNote->setWordWrap(true);
    m_cutNote->setObjectName(QString::number(CMasqListDlg::kIdCutNote));
    m_cutNote->hide();
  }
  IListBox& List() override { return *m_list; }
  // The list takes the stops first, because the heading is given the pixel positions the list
  // works out from them. The heading is then aligned with the list, so that titles and columns
  // share the same edges.
  void SetTabStops(const std::vector<int>& stops) override {
    m_list->SetTabStops(stops);
    m_heading->SetTabStops(m_list->TabStopPixels());
    AlignHeadingWithList(*m_heading, *m_list);
  }
  // The label starts hidden and empty; nothing here hides it again once shown.
  void ShowCutNote(const std::string& text) override {
    m_cutNote->setText(QString::fromStdString(text));
    m_cutNote->show();
  }

 private:
  TabStopListBox* m_list;
  HeadingWidget* m_heading;
  QLabel* m_cutNote;
};
}  // namespace

int MasqListForm::Run(CMasqListDlg& dlg) {
  MasqListWindow window(dlg);
  // Needs the finished window, as it may use the list and heading at once, and comes before Run so
  // that the window opens already filled.
  dlg.OnInitDialog(window);
  return window.Run();
}
