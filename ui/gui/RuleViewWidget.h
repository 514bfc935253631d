// The rule view's form (template 102) inside a document window: the Qt
// controls of CWruleView, whose notifications go to its handlers.
#pragma once
#include <QWidget>
#include <map>
#include <memory>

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
  // The size of the form's template.
  QSize sizeHint() const override;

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
  QPushButton* AddPictureButton(int id, int x, const char* shortcut);
  static QString ButtonName(int id);

  std::unique_ptr<CWruleView> m_view;
  ChooserWidget* m_chain = nullptr;
  ChooserWidget* m_policy = nullptr;
  HeadingWidget* m_heading = nullptr;
  TabStopListBox* m_list = nullptr;
  std::map<int, QWidget*> m_controls;
  std::map<int, int> m_faces;  // button id: the bitmap of its face
  QSize m_size;
};
