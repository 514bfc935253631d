/*
 * Shows a document's revisions with what each one changed, and the result of a comparison, in two
 * template-based windows that exist for one Run call each. In the first, choosing a row refills
 * the lower list, and a successful revert reloads both lists from the dialog object. The second is
 * filled once, in its constructor, from lines the dialog object already holds. A row's index is
 * all that ties the revision list to the dialog object, so rows must keep the order of
 * Revisions().
 */
#include "ui/gui/HistoryForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/gui/TemplateDialog.h"
#include "controls/gui/TabStopListBox.h"
#include "ui/CCompareDlg.h"
#include "ui/CHistoryDlg.h"

namespace {
// Control ids of the two windows.
constexpr int kIddHistory = 160, kIddCompare = 161;
// kIdChanges serves both windows: the lower list of the history and the single list of the
// comparison.
constexpr int kIdRevisions = 1101, kIdChanges = 1102, kIdRevert = 1103, kIdTitle = 1104;

void Fill(TabStopListBox& list, const std::vector<std::string>& lines) {
  list.ResetContent();
  for (const std::string& line : lines) list.AddString(line);
}

class HistoryWindow : public TemplateDialog {
 public:
  explicit HistoryWindow(CHistoryDlg& dlg)
      : TemplateDialog(kIddHistory, QStringLiteral("History"), 446, 300, Arial10(),
                       FrameStyle::kSystemMenu, QApplication::activeWindow()),
        m_dlg(dlg) {
    AddLabel(QStringLiteral("Revisions of the firewall, newest first:"), 12, 8, 300, 12);
    m_revisions = new TabStopListBox(kIdRevisions, this);
    m_revisions->SetUnitScale(UnitScale());
    m_revisions->SetTabStops({24, 110, 150, 210});
    Place(m_revisions, 12, 22, 422, 120);
    AddLabel(QStringLiteral("What the selected revision changed:"), 12, 148, 300, 12);
    m_changes = new TabStopListBox(kIdChanges, this);
    Place(m_changes, 12, 162, 422, 104);
    QPushButton* revert =
        AddButton(kIdRevert, QStringLiteral("&Revert to this revision..."), 12, 274, 120, 18, false);
    AddButton(1, QStringLiteral("&Close"), 384, 274, 50, 18, true);
    connect(m_revisions, &TabStopListBox::SelChange, this, [this] { ShowChanges(); });
    connect(revert, &QPushButton::clicked, this, [this] { Revert(); });
    // Comes last because it writes to both lists through the member pointers, which are unset
    // until the lines above have run.
    ShowRevisions(0);
  }

 private:
  // Selects `select` after the refill, or -1 when there are no revisions. ShowChanges is called
  // directly, so the lower list follows the new selection without relying on a signal.
  void ShowRevisions(int select) {
    std::vector<std::string> rows;
    for (const RevisionInfo& r : m_dlg.Revisions()) rows.push_back(CHistoryDlg::RowText(r));
    Fill(*m_revisions, rows);
    m_revisions->SetCurSel(rows.empty() ? -1 : select);
    ShowChanges();
  }
  // A negative row means nothing is selected and empties the lower list. The test must precede the
  // cast, since -1 as a size_t would be a huge index.
  void ShowChanges() {
    const int row = m_revisions->GetCurSel();
    Fill(*m_changes, row < 0 ? std::vector<std::string>{}
                             : m_dlg.ChangeLines(static_cast<size_t>(row)));
  }
  // Reloads only when the dialog object reports success, and then selects the top row; otherwise
  // rows and selection stay as they are.
  void Revert() {
    const int row = m_revisions->GetCurSel();
    if (row >= 0 && m_dlg.Revert(static_cast<size_t>(row))) ShowRevisions(0);
  }

  CHistoryDlg& m_dlg;
  TabStopListBox* m_revisions;
  TabStopListBox* m_changes;
};

class CompareWindow : public TemplateDialog {
 public:
  // Reads what it needs from `dlg` here and keeps no reference to it. An empty m_lines picks the
  // "No difference: " title and leaves the list blank.
  explicit CompareWindow(CCompareDlg& dlg)
      : TemplateDialog(kIddCompare, QStringLiteral("Compare with Gateway"), 446, 220, Arial10(),
                       FrameStyle::kSystemMenu, QApplication::activeWindow()) {
    QLabel* title = AddLabel(
        QString::fromStdString(dlg.m_lines.empty() ? "No difference: " + dlg.m_title
                                                   : "What a push of the document changes: " +
                                                         dlg.m_title),
        12, 8, 422, 12);
    title->setObjectName(QString::number(kIdTitle));
    auto* lines = new TabStopListBox(kIdChanges, this);
    Place(lines, 12, 22, 422, 166);
    Fill(*lines, dlg.m_lines);
    AddButton(1, QStringLiteral("&Close"), 384, 194, 50, 18, true);
  }
};
}  // namespace

int HistoryForm::Run(CHistoryDlg& dlg) {
  HistoryWindow window(dlg);
  return window.Run();
}

int CompareForm::Run(CCompareDlg& dlg) {
  CompareWindow window(dlg);
  return window.Run();
}
