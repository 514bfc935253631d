// The rule view's form (template 102) inside a document window: the Qt
// controls of CWruleView, whose notifications go to its handlers.
#pragma once
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "ui/CWruleView.h"

class ChooserWidget;
class HeadingWidget;
class QPushButton;
class TabStopListBox;

class RuleViewWidget : public QWidget, public IRuleViewWindow {
  Q_OBJECT
 public:
  RuleViewWidget(CCorvaneDoc* doc, QWidget* parent = nullptr);
  ~RuleViewWidget() override;

  CWruleView& View() { return *m_view; }
  // The size of the form's template, or of its layout narrowed to the width
  // given to FitWidth.
  QSize sizeHint() const override;
  // Lays the form out for a window `pixels` wide (0: no limit): the
  // template as it is where it fits, else its x units narrowed (to 70% at
  // least), and the counter columns within what is left.
  void FitWidth(int pixels);

  // IRuleViewWindow
  IChooser* ChainWindow() override;
  IChooser* PolicyWindow() override;
  IEditWindow* HeadingWindow() override;
  IListBox& RuleListBox() override;
  void SetTabStops(const std::vector<int>& stops) override;
  void EnableControl(int id, bool enable) override;
  void SetButtonFace(int buttonId, int bitmapId) override;
  void ShowCounterColumns(bool show) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* AddPictureButton(int id);
  static QString ButtonName(int id);
  static const char* ShortcutOf(int id);
  void Layout();

  // What keeps its width where the form is narrowed: nothing, or the
  // control, at its right end or its centre.
  enum class Anchor { kNone, kRightEnd, kCentre };
  // A control and its place in the template, in dialog units (height 0:
  // the control's own).
  struct Spot {
    QWidget* widget;
    QRect du;
    Anchor anchor;
  };

  std::unique_ptr<CWruleView> m_view;
  ChooserWidget* m_chain = nullptr;
  ChooserWidget* m_policy = nullptr;
  HeadingWidget* m_heading = nullptr;
  TabStopListBox* m_list = nullptr;
  std::map<int, QWidget*> m_controls;
  std::map<int, int> m_faces;  // button id: the bitmap of its face
  std::vector<Spot> m_spots;
  bool m_counters = false;
  int m_fitWidth = 0;
  QSize m_size;
};
