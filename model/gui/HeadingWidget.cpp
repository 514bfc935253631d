/*
 * Sets up a passive, borderless heading and ties it to the kept edit object. m_pKept is the link:
 * the callback given to Attach clears it, and the destructor notifies the kept object only while
 * it is still set.
 */
#include "model/gui/HeadingWidget.h"

#include <QTextDocument>
#include <QTextOption>

HeadingWidget::HeadingWidget(CMyEdit& kept, int id, QWidget* parent)
    : QPlainTextEdit(parent), m_pKept(&kept) {
  setObjectName(QString::number(id));
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setBackgroundVisible(false);
  viewport()->setAutoFillBackground(false);
  // Without this margin the text, and so its tab stops, would start a little inside the viewport.
  document()->setDocumentMargin(0);
  kept.Attach(this, [this] { m_pKept = nullptr; });
}

HeadingWidget::~HeadingWidget() {
  if (m_pKept) m_pKept->OnWindowDestroyed();
}

// Replaces all earlier stops; the option is copied first so that its other settings survive.
void HeadingWidget::SetTabStops(const std::vector<int>& pixels) {
  QTextOption option = document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  for (int x : pixels) tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
  option.setTabs(tabs);
  document()->setDefaultTextOption(option);
}

void HeadingWidget::SetText(const std::string& text) { setPlainText(QString::fromStdString(text)); }

std::string HeadingWidget::GetText() const { return toPlainText().toStdString(); }
