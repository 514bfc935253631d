#include "ui/gui/RuleViewWidget.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "app/gui/DialogUnits.h"
#include "app/gui/Pictures.h"
#include "controls/gui/TabStopListBox.h"
#include "app/gui/TemplateDialog.h"
#include "controls/gui/ChooserWidget.h"
#include "controls/gui/HeadingWidget.h"

RuleViewWidget::RuleViewWidget(CCorvaneDoc* doc, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(viewid::kForm));
  setFont(TemplateDialog::Arial10());
  m_view = std::make_unique<CWruleView>(doc, this);
  const DialogUnits du(font());
  m_size = QSize(du.X(438), du.Y(239));
  auto place = [&](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(du.Rect(x, y, width, height));
  };

  place(new QLabel(QStringLiteral("Firewall"), this), 43, 17, 26, 8);
  m_chain = new ChooserWidget(m_view->m_chainCombo, viewid::kChain, false, true, this);
  m_chain->setGeometry(du.X(73), du.Y(14), du.X(84), m_chain->sizeHint().height());
  place(new QLabel(QStringLiteral("Policy"), this), 263, 16, 24, 8);
  m_policy = new ChooserWidget(m_view->m_policyCombo, viewid::kPolicy, false, true, this);
  m_policy->setGeometry(du.X(289), du.Y(14), du.X(106), m_policy->sizeHint().height());
  m_heading = new HeadingWidget(m_view->m_heading, viewid::kHeading, this);
  place(m_heading, 15, 41, 398, 14);
  m_heading->setFocusPolicy(Qt::NoFocus);
  m_list = new TabStopListBox(viewid::kList, this);
  place(m_list, 15, 54, 409, 144);
  m_controls = {{viewid::kPolicy, m_policy}, {viewid::kList, m_list}};
  AddPictureButton(viewid::kAdd, 35, "Alt+A");
  AddPictureButton(viewid::kChange, 138, "Alt+C");
  AddPictureButton(viewid::kDelete, 241, "Alt+D");
  AddPictureButton(viewid::kMasq, 344, "Alt+M");
  for (int id : {viewid::kPolicy, viewid::kList, viewid::kAdd, viewid::kChange, viewid::kDelete,
                 viewid::kMasq})
    m_controls[id]->setEnabled(false);

  // A wheel turned over a chooser without the focus scrolls the window; it
  // must not change a chain's policy on the gateway on its way.
  m_chain->installEventFilter(this);
  m_policy->installEventFilter(this);

  // Only the user's choices notify, as a chooser's selection change does.
  connect(m_chain, &QComboBox::activated, this, [this] { m_view->OnChainChange(); });
  connect(m_policy, &QComboBox::activated, this, [this] { m_view->OnPolicyChange(); });
  connect(m_list, &TabStopListBox::SelChange, this, [this] { m_view->OnSelChange(); });
  connect(m_list, &TabStopListBox::DblClk, this, [this] { m_view->OnDblClk(); });
}

RuleViewWidget::~RuleViewWidget() {
  // The control windows hand their texts to the view's control objects as
  // they go, so they go while the view is still there.
  delete m_chain;
  delete m_policy;
  delete m_heading;
}

QSize RuleViewWidget::sizeHint() const { return m_size; }

bool RuleViewWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    // A new palette or style sheet: the faces follow its colours.
    for (const auto& [button, bitmap] : m_faces)
      if (m_controls[button] == watched) SetButtonFace(button, bitmap);
    return false;
  }
  if (event->type() == QEvent::Wheel && (watched == m_chain || watched == m_policy) &&
      !static_cast<QWidget*>(watched)->hasFocus()) {
    event->ignore();  // on to the window behind
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QString RuleViewWidget::ButtonName(int id) {
  switch (id) {
    case viewid::kAdd: return QStringLiteral("&Add Rule");
    case viewid::kChange: return QStringLiteral("&Change Rule");
    case viewid::kDelete: return QStringLiteral("&Delete Rule");
    default: return QStringLiteral("&Masquerading");
  }
}

QPushButton* RuleViewWidget::AddPictureButton(int id, int x, const char* shortcut) {
  const DialogUnits du(font());
  auto* b = new QPushButton(this);
  b->setObjectName(QString::number(id));
  b->setGeometry(du.Rect(x, 210, 60, 18));
  b->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  m_controls[id] = b;
  b->installEventFilter(this);
  connect(b, &QPushButton::clicked, this, [this, id] {
    switch (id) {
      case viewid::kAdd:
        m_view->OnAddRule();
        break;
      case viewid::kChange:
        m_view->OnChangeRule();
        break;
      case viewid::kDelete:
        m_view->OnDeleteRule();
        break;
      default:
        m_view->OnMasquerading();
        break;
    }
  });
  return b;
}

IChooser* RuleViewWidget::ChainWindow() { return m_chain; }
IChooser* RuleViewWidget::PolicyWindow() { return m_policy; }
IEditWindow* RuleViewWidget::HeadingWindow() { return m_heading; }
IListBox& RuleViewWidget::RuleListBox() { return *m_list; }

void RuleViewWidget::SetTabStops(const std::vector<int>& stops) {
  m_list->SetTabStops(stops);
  m_heading->SetTabStops(m_list->TabStopPixels());
  AlignHeadingWithList(*m_heading, *m_list);
}

void RuleViewWidget::ShowCounterColumns(bool show) {
  // The two columns need this much more room, on the right of the form.
  constexpr int kWiderDu = 100;
  const int wider = show ? kWiderDu : 0;
  const DialogUnits du(font());
  m_list->resize(du.X(409 + wider), m_list->height());
  m_heading->resize(du.X(398 + wider), m_heading->height());
  const std::set<int> numbers = show ? std::set<int>{8, 9} : std::set<int>{};
  m_list->SetRightAligned(numbers);
  m_heading->SetRightAligned(numbers);
  m_size = QSize(du.X(438 + wider), du.Y(239));
  if (minimumSize() == maximumSize()) setFixedSize(m_size);
  updateGeometry();
}

void RuleViewWidget::EnableControl(int id, bool enable) {
  const auto it = m_controls.find(id);
  if (it != m_controls.end()) it->second->setEnabled(enable);
}

void RuleViewWidget::SetButtonFace(int buttonId, int bitmapId) {
  const auto it = m_controls.find(buttonId);
  if (it == m_controls.end()) return;
  m_faces[buttonId] = bitmapId;
  auto* b = static_cast<QPushButton*>(it->second);
  // The colours a style sheet gives come with the polish.
  b->ensurePolished();
  // The face's symbol stays a picture; its name is the button's text, drawn
  // in the form's own font rather than the face's small lettering.
  constexpr int kSymbolWidth = 25;
  const QPixmap face = LoadPicture(QStringLiteral(":/res/button%1.png").arg(bitmapId));
  const QPixmap symbol = face.copy(0, 0, std::min(kSymbolWidth, face.width()), face.height());
  b->setIcon(QIcon(ReadableOn(symbol, b->palette())));
  const int side = std::min(b->height() - 8, symbol.height());
  b->setIconSize(QSize(side * symbol.width() / std::max(1, symbol.height()), side));
  b->setText(ButtonName(buttonId));
}