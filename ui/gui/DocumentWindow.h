// A document's window in the main frame: a plain MDI child holding the rule
// view's form. It owns the document; closing it closes the document.
#pragma once
#include <QMdiSubWindow>
#include <memory>

#include "ui/CCorvaneDoc.h"

class RuleViewWidget;

class DocumentWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Takes the document over (new or opened) and builds its view.
  explicit DocumentWindow(std::unique_ptr<CCorvaneDoc> doc, QWidget* parent = nullptr);
  ~DocumentWindow() override;

  CCorvaneDoc& Document() { return *m_doc; }
  CWruleView& View();
  // Runs the view's first display (which connects); call once shown.
  void InitialUpdate();
  // The window size that shows the whole form, frame and title included.
  QSize SizeForForm() const;
  // At least that size and at least `least`, but never larger than the
  // workspace it sits in.
  QSize FittingSize(QSize least = QSize()) const;
  // Grows the window, where needed and the workspace allows, to show its form.
  void GrowToForm();
  // View > Counters changed: the view shows or hides them, the window grows to fit.
  void OnCountersChanged();
  // Lays the form out for the workspace's width (narrowed where the
  // template is wider), growing the window where the form grew.
  void FitFormToWorkspace();

 signals:
  void TitleChanged();
  // Emitted first thing in the destructor, while the window is still whole.
  void Going(DocumentWindow* window);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<CCorvaneDoc> m_doc;
  RuleViewWidget* m_form;
  bool m_bClosed = false;
};
