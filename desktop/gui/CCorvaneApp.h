// The application: start-up, the main loop that refreshes the documents in
// turn between bursts of messages, and the New, Open, Save, About and Help
// commands.
#pragma once
#include <QDesktopServices>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <QStringList>
#include <memory>

#include "app/RecentFileList.h"
#include "app/ResolverCache.h"
#include "app/ScopedHook.h"

class CMainFrame;
class DocumentTable;
class DocumentWindow;
class InstanceChannel;

class CCorvaneApp {
 public:
  CCorvaneApp();
  ~CCorvaneApp();
  CCorvaneApp(const CCorvaneApp&) = delete;
  CCorvaneApp& operator=(const CCorvaneApp&) = delete;

  // args: the command line after the program's name. False: end at once
  // (also when a running instance took the path).
  bool InitInstance(const QStringList& args);
  int Run();
  // One pass of the loop: examines the next slot, then handles one burst of
  // messages (waiting for it when wait is true). False once the program ends.
  bool RunOnePass(bool wait);

  // The main window; null before InitInstance.
  CMainFrame* MainFrame() const { return m_frame.get(); }

  void OnAppAbout();
  // Names of addresses came in: the rule lists that show names are redrawn.
  void OnNamesArrived();
  // View > Counters: remembered, and every document's rule view follows it.
  void OnViewCounters(bool show);
  void OnFileNew();
  void OnFileOpen();
  // Opens path as a document, or activates the window that shows it already.
  DocumentWindow* OpenDocumentFile(const QString& path);
  DocumentWindow* FindOpenDocument(const QString& path) const;
  bool SaveDocument(DocumentWindow& window, bool askName);
  void OnHelp();

  DocumentTable& m_documents;
  // The slot examined last by the loop.
  int m_nIndex = 0;

  static QString ProfilePath();   // ~/.config/corvane/corvane.ini
  // Where F1 looks for the manual, in this order: "<executable>.HLP" beside
  // the executable, the manual installed with the client, the one in the
  // source tree (for a run from the build).
  static QStringList HelpFileCandidates();
  static QString PlatformHelpFile();  // <executable>.HLP beside the executable
  // The first candidate that exists; empty when there is none.
  static QString HelpFilePath();
  // Opens the manual in the desktop's browser (tests record instead); false
  // where the desktop has none, and Corvane's own help window shows it.
  std::function<bool(const QUrl&)> m_openUrl = OpenInBrowser;
  static bool OpenInBrowser(const QUrl& url);
  // The help window while it is open.
  QPointer<QTextBrowser> m_helpWindow;

 private:
  void OnCommand(int id);
  // The window given, else the active one, at its first place and size.
  void PlaceNewWindow(DocumentWindow* window = nullptr);
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<InstanceChannel> m_channel;
  // Wakes the main loop at least once a second, so a refresh comes due while
  // nobody touches the program (the loop otherwise waits for input).
  QTimer m_refreshTick;
  RecentFileList m_recent;
  // Reverse look-ups off the user-interface thread, while the program runs.
  std::unique_ptr<ResolverCache> m_names;
  std::unique_ptr<ScopedHook<IResolver*>> m_namesHook;
};
