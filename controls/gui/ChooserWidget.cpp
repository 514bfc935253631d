/*
 * Implements the chooser as a Qt combo box bound to a CMyComboBox that keeps its text. The
 * constructor attaches the widget to that object, and the destructor hands the final text back.
 * Methods take and return UTF-8 std::string and convert at the Qt boundary.
 */
#include "controls/gui/ChooserWidget.h"

#include <QLineEdit>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Alphabetical, letter case ignored; ties in case order.
bool SortsBefore(const QString& a, const QString& b) {
  // The tie rule gives "FTP" and "ftp" a fixed order, whichever was added first.
  const int c = a.compare(b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}
}  // namespace

ChooserWidget::ChooserWidget(CMyComboBox& kept, int id, bool editable, bool sorted, QWidget* parent)
    : QComboBox(parent), m_pKept(&kept), m_bSorted(sorted) {
  setObjectName(QString::number(id));
  setEditable(editable);
  if (editable) {
    // Typed text stays as typed: no completion, no items added on Enter.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
  }
  // An editable widget serves as both the list and its edit part. The callback clears m_pKept, so
  // the destructor does not call an object that has gone.
  kept.Attach(this, editable ? this : nullptr, [this] { m_pKept = nullptr; });
}

ChooserWidget::~ChooserWidget() {
  // This has to happen in the destructor body, while the combo box still exists, because the call
  // comes back here to read the selection and text.
  if (m_pKept) m_pKept->OnWindowDestroyed();
}

void ChooserWidget::ResetContent() {
  clear();
  if (isEditable()) clearEditText();
}

void ChooserWidget::AddString(const std::string& item) {
  const QString text = Q(item);
  int pos = count();
  if (m_bSorted) {
    // Stops at the first item that sorts after the new one: "ftp" goes to position 1 between
    // "domain" and "http". An equal item stays ahead of it.
    pos = 0;
    while (pos < count() && !SortsBefore(text, itemText(pos))) ++pos;
  }
  // Adding to an empty list would select the new item by itself.
  const int before = currentIndex();
  // Saved because selecting and deselecting an item replaces what the user has typed.
  const QString typed = isEditable() ? currentText() : QString();
  insertItem(pos, text);
  if (before < 0) {
    setCurrentIndex(-1);
    if (isEditable()) setEditText(typed);
  }
}

void ChooserWidget::DeleteString(const std::string& item) {
  // Matches the whole text with its letter case, unlike the prefix search below; an unknown item
  // is ignored.
  const int i = findText(Q(item), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) removeItem(i);
}

int ChooserWidget::SelectStartingWith(const std::string& prefix) {
  const QString p = Q(prefix);
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(p, Qt::CaseInsensitive)) {
      setCurrentIndex(i);
      if (isEditable()) setEditText(itemText(i));
      return i;
    }
  }
  return -1;
}

void ChooserWidget::SetCurSel(int index) {
  setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

int ChooserWidget::GetCurSel() const {
  const int i = currentIndex();
  // Qt keeps the current index while the user types. With "http" selected and "http2" typed, the
  // answer is -1, so the typed text is kept and not the item's.
  if (i >= 0 && isEditable() && currentText() != itemText(i)) return -1;
  return i;
}

std::string ChooserWidget::GetSelectedText() const {
  const int i = GetCurSel();
  return i >= 0 ? itemText(i).toStdString() : std::string();
}

std::string ChooserWidget::GetEditText() const {
  if (isEditable()) return currentText().toStdString();
  return GetSelectedText();
}

std::vector<std::string> ChooserWidget::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < count(); ++i) items.push_back(itemText(i).toStdString());
  return items;
}

void ChooserWidget::SetText(const std::string& text) {
  // A chooser without an edit part ignores the call, since it can show only its items.
  if (isEditable()) setEditText(Q(text));
}
