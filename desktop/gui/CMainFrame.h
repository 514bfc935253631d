// The main window: an MDI frame with the menus 128 (no document) and 129
// (a document open), the toolbar, the status bar and the accelerators.
#pragma once
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "desktop/gui/LockIndicators.h"

class DocumentWindow;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMimeData;
class QToolBar;

// Window titles told apart: a title met before gets ":2", ":3" (the Window
// menu lists each document so).
QStringList DistinctTitles(const QStringList& titles);

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Who handles the application's commands (New, Open, About, Exit, Save,
  // Help...): set by the application.
  std::function<void(int id)> m_onAppCommand;
  // Files dropped on the window.
  std::function<void(const QString& path)> m_onDropFile;

  QMdiArea* MdiArea() const { return m_mdi; }
  DocumentWindow* ActiveDocumentWindow() const;
  QList<DocumentWindow*> DocumentWindows() const;
  // Adds and shows a document window.
  void AddDocumentWindow(DocumentWindow* window);
  // Window > Cascade: every document window at the size of its whole form.
  void Cascade();
  // Window > Tile: side by side where every form fits whole, else cascaded.
  void Tile();

  // Enables menu items and toolbar buttons by the rules of the active
  // document (the toolkit's idle update), and picks menu 128 or 129.
  void UpdateCommandUI();
  QAction* Action(int id) const;
  QToolBar* ToolBar() const { return m_toolBar; }
  QString MessagePaneText() const;
  void SetMessagePane(const QString& text);
  bool IsClosed() const { return m_bClosed; }
  // CAP, NUM and SCRL: lit for each lock that is on.
  void ShowLockStates(const LockStates& states);
  // None where the platform cannot tell the lock states.
  const LockIndicators* Locks() const { return m_locks.get(); }
  // Opens each dropped file, from the loop once the drop is over.
  void OpenDropped(const QMimeData& mime);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(int id, const QString& text);
  void BuildMenus(bool documentOpen);
  void BuildToolBar();
  void BuildStatusBar();
  void BuildAccelerators();
  void OnCommand(int id);
  void OnSubWindowActivated(QMdiSubWindow* window);
  void UpdateTitle();

  QMdiArea* m_mdi;
  QToolBar* m_toolBar = nullptr;
  QLabel* m_messagePane = nullptr;
  std::map<int, QAction*> m_actions;
  int m_menuShown = 0;  // 128 or 129
  DocumentWindow* m_active = nullptr;
  bool m_bClosed = false;
  std::map<int, QLabel*> m_indicators;
  std::unique_ptr<LockIndicators> m_locks;
};
