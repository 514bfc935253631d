#include "ui/gui/RuleViewWidget.h"

#include <QEvent>
#include <algorithm>
#include <set>
#include <QLabel>
#include <QPushButton>

#include "app/gui/DialogUnits.h"
#include "app/gui/Pictures.h"
#include "controls/gui/TabStopListBox.h"
#include "app/gui/TemplateDialog.h"
#include "controls/gui/ChooserWidget.h"
#include "controls/gui/HeadingWidget.h"

namespace {
// The template's size, and the room the two counter columns add on its right.
constexpr int kFormWidthDu = 438, kFormHeightDu = 239, kCountersDu = 100;
constexpr int kListWidthDu = 409, kHeadingWidthDu = 398;
// Narrower than this the buttons' names no longer fit: the window scrolls.
constexpr double kLeastScale = 0.7;
}  // namespace

RuleViewWidget::RuleViewWidget(CCorvaneDoc* doc, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(viewid::kForm));
  setFont(TemplateDialog::Arial10());
  m_view = std::make_unique<CWruleView>(doc, this);
  auto place = [&](QWidget* w, int x, int y, int width, int height, Anchor anchor = Anchor::kNone) {
    m_spots.push_back({w, QRect(x, y, width, height), anchor});
  };

  place(new QLabel(QStringLiteral("Firewall"), this), 43, 17, 26, 8, Anchor::kRightEnd);
  m_chain = new ChooserWidget(m_view->m_chainCombo, viewid::kChain, false, true, this);
  place(m_chain, 73, 14, 84, 0);
  place(new QLabel(QStringLiteral("Policy"), this), 263, 16, 24, 8, Anchor::kRightEnd);
  m_policy = new ChooserWidget(m_view->m_policyCombo, viewid::kPolicy, false, true, this);
  place(m_policy, 289, 14, 106, 0);
  m_heading = new HeadingWidget(m_view->m_heading, viewid::kHeading, this);
  place(m_heading, 15, 41, kHeadingWidthDu, 14);
  m_heading->setFocusPolicy(Qt::NoFocus);
  m_list = new TabStopListBox(viewid::kList, this);
  place(m_list, 15, 54, kListWidthDu, 144);
  m_controls = {{viewid::kPolicy, m_policy}, {viewid::kList, m_list}};
  for (const auto& [id, x] : {std::pair{viewid::kAdd, 35}, std::pair{viewid::kChange, 138},
                              std::pair{viewid::kDelete, 241}, std::pair{viewid::kMasq, 344}})
    place(AddPictureButton(id), x, 210, 60, 18, Anchor::kCentre);
  for (int id : {viewid::kPolicy, viewid::kList, viewid::kAdd, viewid::kChange, viewid::kDelete,
                 viewid::kMasq})
    m_controls[id]->setEnabled(false);
  Layout();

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

void RuleViewWidget::FitWidth(int pixels) {
  m_fitWidth = pixels;
  Layout();
}

void RuleViewWidget::Layout() {
  const DialogUnits natural(font());
  const double scale =
      m_fitWidth > 0 ? natural.ScaleToFit(kFormWidthDu, m_fitWidth, kLeastScale) : 1.0;
  const DialogUnits du(font(), scale);
  for (const Spot& spot : m_spots) {
    QRect r = du.Rect(spot.du.x(), spot.du.y(), spot.du.width(), spot.du.height());
    // The choosers are as high as their style makes them.
    if (spot.du.height() == 0) r.setHeight(spot.widget->sizeHint().height());
    // A label or button keeps the width its text needs, beside what it
    // belongs to or in the middle of its place.
    const int width = natural.X(spot.du.width());
    if (spot.anchor == Anchor::kRightEnd) r.setLeft(r.right() + 1 - width);
    if (spot.anchor == Anchor::kCentre)
      r = QRect(r.x() + (r.width() - width) / 2, r.y(), width, r.height());
    spot.widget->setGeometry(r);
  }
  // The counter columns take their room where the width has it; where it
  // has less, all the columns share what there is.
  int extra = m_counters ? du.X(kCountersDu) : 0;
  if (m_fitWidth > 0) extra = std::clamp(m_fitWidth - du.X(kFormWidthDu), 0, extra);
  m_list->resize(du.X(kListWidthDu) + extra, m_list->height());
  m_heading->resize(du.X(kHeadingWidthDu) + extra, m_heading->height());
  const int wanted = du.X(kListWidthDu) + (m_counters ? du.X(kCountersDu) : 0);
  m_list->SetUnitScale(scale * (du.X(kListWidthDu) + extra) / std::max(1, wanted));
  m_heading->SetTabStops(m_list->TabStopPixels());
  AlignHeadingWithList(*m_heading, *m_list);
  m_size = QSize(du.X(kFormWidthDu) + extra, du.Y(kFormHeightDu));
  if (minimumSize() == maximumSize()) setFixedSize(m_size);
  updateGeometry();
}

// Members are destroyed after this body but before QWidget deletes the remaining children, so
// without these deletes m_view would go first. The list and the buttons are left to QWidget.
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

const char* RuleViewWidget::ShortcutOf(int id) {
  switch (id) {
    case viewid::kAdd: return "Alt+A";
    case viewid::kChange: return "Alt+C";
    case viewid::kDelete: return "Alt+D";
    default: return "Alt+M";
  }
}

QPushButton* RuleViewWidget::AddPictureButton(int id) {
  auto* b = new QPushButton(this);
  b->setObjectName(QString::number(id));
  b->setShortcut(QKeySequence(QString::fromLatin1(ShortcutOf(id))));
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
  // Must follow the list's own update, because the heading takes over the pixel positions that the
  // list worked out.
  m_heading->SetTabStops(m_list->TabStopPixels());
  AlignHeadingWithList(*m_heading, *m_list);
}

void RuleViewWidget::ShowCounterColumns(bool show) {
  m_counters = show;
  Layout();
  const std::set<int> numbers = show ? std::set<int>{8, 9} : std::set<int>{};
  m_list->SetRightAligned(numbers);
  m_heading->SetRightAligned(numbers);
}

void RuleViewWidget::EnableControl(int id, bool enable) {
  // An id that isn't in the map is ignored.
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