#include "desktop/gui/CCorvaneApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QMdiArea>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWhatsThis>

#include "app/DocumentTable.h"
#include "app/Messages.h"
#include "app/ViewSettings.h"
#include "desktop/gui/CAboutDlg.h"
#include "desktop/gui/CMainFrame.h"
#include "desktop/gui/Commands.h"
#include "desktop/gui/HelpWindow.h"
#include "desktop/gui/InstanceChannel.h"
#include "ui/AppDocuments.h"
#include "model/CRuleList.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CWruleView.h"
#include "ui/WaitSettings.h"
#include "ui/gui/DocumentWindow.h"
#include "ui/gui/QtPrompts.h"

namespace {
const QString kFilter = QStringLiteral("Corvane Files (*.cvn);;All Files (*.*)");
}  // namespace

CCorvaneApp::CCorvaneApp()
    : m_documents(AppDocumentTable()), m_recent(ProfilePath().toStdString()) {}

CCorvaneApp::~CCorvaneApp() {
  if (m_names) m_names->SetOnArrived(nullptr);
  if (m_frame && !m_frame->IsClosed()) m_frame->close();
  m_recent.Save();
}

QString CCorvaneApp::ProfilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/corvane/corvane.ini");
}

QString CCorvaneApp::PlatformHelpFile() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".HLP");
}

QStringList CCorvaneApp::HelpFileCandidates() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString index = QStringLiteral("/index.html");
  return {
      PlatformHelpFile(),
      // Installed with the client: found from the executable's own place
      // first, so a moved installation still finds its manual.
      QDir::cleanPath(exeDir + QStringLiteral("/" CORVANE_MANUAL_RELATIVE) + index),
      QStringLiteral(CORVANE_MANUAL_INSTALLED) + index,
      // Run from a build: the manual of the source tree.
      QStringLiteral(CORVANE_MANUAL_SOURCE) + index,
  };
}

QString CCorvaneApp::HelpFilePath() {
  for (const QString& candidate : HelpFileCandidates())
    if (QFileInfo(candidate).isFile()) return candidate;
  return {};
}

bool CCorvaneApp::InitInstance(const QStringList& args) {
  // The whole command line is one file path; there are no options.
  const QString path = args.join(QLatin1Char(' '));
  m_channel = std::make_unique<InstanceChannel>();
  if (!path.isEmpty() && m_channel->HandToRunning(QFileInfo(path).absoluteFilePath()))
    return false;

  InstallQtPrompts();
  m_recent.Load();
  AppViewSettings().Load(ProfilePath().toStdString());
  LoadWaitSettings(ProfilePath().toStdString());
  // A test's resolver stays; the system's is asked off this thread, and the
  // lists are redrawn once names have come in.
  if (CurrentToolkit().resolver == &SystemResolver()) {
    m_names = std::make_unique<ResolverCache>(SystemResolver());
    m_namesHook = std::make_unique<ScopedHook<IResolver*>>(CurrentToolkit().resolver, m_names.get());
  }
  m_frame = std::make_unique<CMainFrame>();
  m_frame->Action(cmd::kViewCounters)->setChecked(AppViewSettings().counters);
  SetDialogParent(m_frame.get());
  m_frame->m_onAppCommand = [this](int id) { OnCommand(id); };
  if (m_names)
    m_names->SetOnArrived([frame = m_frame.get(), this] {
      QMetaObject::invokeMethod(frame, [this] { OnNamesArrived(); }, Qt::QueuedConnection);
    });
  m_frame->m_onDropFile = [this](const QString& p) { OpenDocumentFile(p); };
  m_channel->Listen([this](const QString& p) {
    if (!m_frame) return;
    m_frame->raise();
    m_frame->activateWindow();
    OpenDocumentFile(p);
  });
  // Shown before the first document, so its dialogs have a window to sit on.
  // Without a window manager "maximised" means nothing: take the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    m_frame->setGeometry(screen->availableGeometry());
  m_frame->showMaximized();
  m_refreshTick.setInterval(1000);
  m_refreshTick.start();
  if (path.isEmpty())
    OnFileNew();
  else
    OpenDocumentFile(path);
  return true;
}

bool CCorvaneApp::RunOnePass(bool wait) {
  if (!m_frame || m_frame->IsClosed()) return false;
  const uint16_t count = m_documents.GetDocumentCount();
  ++m_nIndex;
  if (m_nIndex >= count) m_nIndex = 0;
  if (m_nIndex < count) {
    if (CCorvaneDoc* doc = m_documents.GetDocumentAt(static_cast<uint16_t>(m_nIndex));
        doc && doc->IsRefreshDue())
      doc->Refresh();
  }
  // Idle work: the toolkit's command enabling.
  m_frame->UpdateCommandUI();
  // One burst of messages, waiting for it when there is none.
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents
                                       : QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return !m_frame->IsClosed();
}

int CCorvaneApp::Run() {
  if (!m_frame) return 0;
  while (RunOnePass(true)) {
  }
  return 0;
}

void CCorvaneApp::OnCommand(int id) {
  switch (id) {
    case cmd::kFileNew:
      OnFileNew();
      break;
    case cmd::kFileOpen:
      OnFileOpen();
      break;
    case cmd::kFileSave:
    case cmd::kFileSaveAs:
      if (DocumentWindow* w = m_frame->ActiveDocumentWindow())
        SaveDocument(*w, id == cmd::kFileSaveAs);
      break;
    case cmd::kAppAbout:
      OnAppAbout();
      break;
    case cmd::kViewCounters:
      OnViewCounters(m_frame->Action(cmd::kViewCounters)->isChecked());
      break;
    case cmd::kAppExit:
      m_frame->close();
      break;
    case cmd::kHelp:
    case cmd::kHelpUsing:
    case cmd::kHelpIndex:
    case cmd::kDefaultHelp:
      OnHelp();
      break;
    case cmd::kContextHelp:
      QWhatsThis::enterWhatsThisMode();
      break;
    default:
      break;  // print, edit and pane commands do nothing here
  }
}

void CCorvaneApp::OnViewCounters(bool show) {
  ViewSettings& settings = AppViewSettings();
  settings.counters = show;
  m_frame->Action(cmd::kViewCounters)->setChecked(show);
  settings.Save(ProfilePath().toStdString());
  for (DocumentWindow* w : m_frame->DocumentWindows()) w->OnCountersChanged();
}

void CCorvaneApp::OnNamesArrived() {
  for (DocumentWindow* w : m_frame->DocumentWindows()) {
    CCorvaneDoc& doc = w->Document();
    CWruleView* view = doc.RuleView();
    if (view && doc.ResolveNames() && view->m_pRuleList) view->m_pRuleList->Redraw();
  }
}

void CCorvaneApp::OnAppAbout() {
  CAboutDlg about(m_frame.get());
  about.Run();
}

void CCorvaneApp::PlaceNewWindow(DocumentWindow* window) {
  // 800 x 600 in the corner, or more where the form needs it and the workspace has it.
  if (!window) window = m_frame->ActiveDocumentWindow();
  if (window) window->setGeometry(QRect(QPoint(0, 0), window->FittingSize(QSize(800, 600))));
}

void CCorvaneApp::OnFileNew() {
  auto doc = std::make_unique<CCorvaneDoc>(&m_documents);
  if (!doc->OnNewDocument()) return;
  auto* window = new DocumentWindow(std::move(doc));
  m_frame->AddDocumentWindow(window);
  // In its place already while "Connect to" and "Identification" sit on it.
  PlaceNewWindow(window);
  window->InitialUpdate();
  PlaceNewWindow();
}

void CCorvaneApp::OnFileOpen() {
  const QString path = QFileDialog::getOpenFileName(m_frame.get(), QString(), QString(), kFilter);
  if (!path.isEmpty()) OpenDocumentFile(path);
  // As after File New, whether a file was opened or not.
  PlaceNewWindow();
}

namespace {
// One name per file, whatever the way it was named (relative, via links).
QString SameFileKey(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
}  // namespace

DocumentWindow* CCorvaneApp::FindOpenDocument(const QString& path) const {
  const QString key = SameFileKey(path);
  for (DocumentWindow* w : m_frame->DocumentWindows()) {
    const QString open = QString::fromStdString(w->Document().GetPathName());
    if (!open.isEmpty() && SameFileKey(open) == key) return w;
  }
  return nullptr;
}

DocumentWindow* CCorvaneApp::OpenDocumentFile(const QString& path) {
  // A file open already is brought forward, never opened (and pushed) twice.
  if (DocumentWindow* open = FindOpenDocument(path)) {
    if (open->isMinimized()) open->showNormal();
    m_frame->MdiArea()->setActiveSubWindow(open);
    return open;
  }
  auto doc = std::make_unique<CCorvaneDoc>(&m_documents);
  if (!doc->OnOpenDocument(path.toStdString())) return nullptr;
  m_recent.Add(QFileInfo(path).absoluteFilePath().toStdString());
  auto* window = new DocumentWindow(std::move(doc));
  m_frame->AddDocumentWindow(window);
  window->resize(window->FittingSize());  // now that it knows its workspace
  window->InitialUpdate();
  return window;
}

bool CCorvaneApp::SaveDocument(DocumentWindow& window, bool askName) {
  CCorvaneDoc& doc = window.Document();
  QString path = QString::fromStdString(doc.GetPathName());
  if (askName || path.isEmpty()) {
    path = QFileDialog::getSaveFileName(m_frame.get(), QString(),
                                        QString::fromStdString(doc.SuggestedFileName()), kFilter);
    if (path.isEmpty()) return false;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".cvn");
  }
  if (!doc.OnSaveDocument(path.toStdString())) return false;
  doc.SetPathName(path.toStdString());
  m_recent.Add(QFileInfo(path).absoluteFilePath().toStdString());
  return true;
}

bool CCorvaneApp::OpenInBrowser(const QUrl& url) {
  // The launcher starts detached and reports success even where no browser
  // is configured: ask the desktop first whether one handles HTML.
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("text/html")});
  if (!query.waitForFinished(3000) || query.exitCode() != 0 ||
      query.readAllStandardOutput().trimmed().isEmpty())
    return false;
  return QDesktopServices::openUrl(url);
}

void CCorvaneApp::OnHelp() {
  const QString help = HelpFilePath();
  if (help.isEmpty()) {
    ReportError(msg::kFileNotFound, QFileInfo(PlatformHelpFile()).fileName().toStdString());
    return;
  }
  if (m_openUrl && m_openUrl(QUrl::fromLocalFile(help))) return;
  // No browser to show it: Corvane's own window does.
  if (!m_helpWindow) m_helpWindow = new HelpWindow(help);
  m_helpWindow->show();
  m_helpWindow->raise();
  m_helpWindow->activateWindow();
}
