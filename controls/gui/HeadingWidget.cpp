/*
 * Paints tab-separated titles itself while the QPlainTextEdit base merely holds the text. Fields()
 * reads the current text, font and viewport width and has m_columns lay them out; paintEvent draws
 * that result. Tip() tests the same layout, so a tooltip depends on exactly the cuts that are on
 * the screen.
 */
#include "controls/gui/HeadingWidget.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QToolTip>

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
  document()->setDocumentMargin(0);
  kept.Attach(this, [this] { m_pKept = nullptr; });
}

HeadingWidget::~HeadingWidget() {
  if (m_pKept) m_pKept->OnWindowDestroyed();
}

// The stops go both to the document, for its own text layout, and to m_columns, which decides what
// is painted; setting one alone would let the two disagree.
void HeadingWidget::SetTabStops(const std::vector<int>& pixels) {
  QTextOption option = document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  for (int x : pixels) tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
  option.setTabs(tabs);
  document()->setDefaultTextOption(option);
  m_columns.SetStops(pixels);
  viewport()->update();
}

std::vector<PaintedField> HeadingWidget::Fields() const {
  // The text starts where the document would put it, which the list aligns to.
  const int left = cursorRect(QTextCursor(document())).left();
  // The box is one line high and runs from the text's start to the viewport's right edge: 300
  // pixels with left at 4 give a width of 296.
  const QRect area(left, 0, std::max(0, viewport()->width() - left), fontMetrics().height());
  return m_columns.LayOut(toPlainText(), fontMetrics(), area);
}

QString HeadingWidget::Tip() const {
  return TabColumns::AnyCut(Fields()) ? TabColumns::FullLine(toPlainText()) : QString();
}

// The base class is not called, since it would draw the uncut text as well.
void HeadingWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled,
                                 QPalette::Text));
  TabColumns::Paint(painter, Fields());
}

bool HeadingWidget::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString tip = Tip();
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void HeadingWidget::SetText(const std::string& text) { setPlainText(QString::fromStdString(text)); }

std::string HeadingWidget::GetText() const { return toPlainText().toStdString(); }
