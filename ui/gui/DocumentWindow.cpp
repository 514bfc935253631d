#include "ui/gui/DocumentWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>

#include "app/gui/BusyWait.h"
#include "app/gui/Pictures.h"
#include "ui/gui/RuleViewWidget.h"

DocumentWindow::DocumentWindow(std::unique_ptr<CCorvaneDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_doc(std::move(doc)) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowIcon(QIcon(LoadPicture(QStringLiteral(":/res/icon129.png"))));
  m_form = new RuleViewWidget(m_doc.get());
  m_form->ShowCounterColumns(m_doc->ShowCounters());
  m_form->setFixedSize(m_form->sizeHint());
  auto* scroll = new QScrollArea;
  scroll->setWidget(m_form);
  scroll->setFrameShape(QFrame::NoFrame);
  setWidget(scroll);
  m_doc->OnTitleChanged([this] {
    setWindowTitle(QString::fromStdString(m_doc->GetTitle()));
    emit TitleChanged();
  });
  setWindowTitle(QString::fromStdString(m_doc->GetTitle()));
  // Held, and only this window, while the document's link waits.
  BusyWait::SetOwnerWindow(static_cast<IHostDocument*>(m_doc.get()), this);
  // The toolkit's first size: room for the whole form.
  resize(FittingSize());
}

void DocumentWindow::FitFormToWorkspace() {
  QMdiArea* area = mdiArea();
  if (!area) return;
  const QSize before = m_form->size();
  const QMargins frame = contentsMargins();
  const QSize room = area->viewport()->size() - QSize(frame.left() + frame.right(),
                                                      frame.top() + frame.bottom());
  int width = room.width();
  // A form taller than the room scrolls, and its scroll bar takes of the width.
  if (m_form->sizeHint().height() > room.height())
    width -= static_cast<QScrollArea*>(widget())->verticalScrollBar()->sizeHint().width();
  m_form->FitWidth(width);
  m_form->setFixedSize(m_form->sizeHint());
  if (m_form->size() != before) GrowToForm();
}

bool DocumentWindow::event(QEvent* event) {
  const bool done = QMdiSubWindow::event(event);
  if (event->type() == QEvent::ParentChange && mdiArea()) {
    // The form follows the width of the workspace it is in.
    mdiArea()->viewport()->installEventFilter(this);
    FitFormToWorkspace();
  }
  // The frame's width is known once the window is polished and shown.
  if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::Show)
    FitFormToWorkspace();
  return done;
}

bool DocumentWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && mdiArea() && watched == mdiArea()->viewport())
    FitFormToWorkspace();
  return QMdiSubWindow::eventFilter(watched, event);
}

QSize DocumentWindow::SizeForForm() const {
  // The frame and title bar are the sub-window's contents margins.
  const QMargins frame = contentsMargins();
  return m_form->sizeHint() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

QSize DocumentWindow::FittingSize(QSize least) const {
  // Takes the larger value in each direction: a 500 by 400 form with a least size of 600 by 300
  // gives 600 by 400, then cut to the area's viewport.
  QSize size = SizeForForm().expandedTo(least);
  if (QMdiArea* area = mdiArea()) size = size.boundedTo(area->viewport()->size());
  return size;
}

void DocumentWindow::OnCountersChanged() {
  if (m_doc->RuleView()) m_form->View().OnCountersChanged();
  FitFormToWorkspace();
  GrowToForm();
}

void DocumentWindow::GrowToForm() {
  if (isMaximized() || isMinimized()) return;
  const QSize fitting = FittingSize(size());
  if (fitting != size()) resize(fitting);
}

DocumentWindow::~DocumentWindow() {
  emit Going(this);
  BusyWait::ForgetOwner(static_cast<IHostDocument*>(m_doc.get()));
  if (!m_bClosed) m_doc->OnCloseDocument();
  m_doc->OnTitleChanged(nullptr);
  delete widget();  // the view goes before its document
}

CWruleView& DocumentWindow::View() { return m_form->View(); }

void DocumentWindow::InitialUpdate() {
  m_form->View().OnInitialUpdate();
  // The frame activates after the first display, as the document framework does.
  if (mdiArea() && mdiArea()->activeSubWindow() == this) m_form->View().OnActivateView(true);
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
  if (!m_bClosed) {
    m_bClosed = true;
    m_doc->OnCloseDocument();
  }
  event->accept();
}
