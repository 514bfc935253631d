// The "Masquerading registers" window against a real corvaned: a table
// larger than a listing may hold shows the newest flows and says so under
// the list; a table that fits shows no such line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/gui/DialogUnits.h"
#include "app/gui/TemplateDialog.h"

#include "NewDocumentWindow.h"
#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "app/gui/ModalHook.h"
#include "controls/gui/TabStopListBox.h"
#include "desktop/gui/CMainFrame.h"
#include "link/CFirewallLink.h"
#include "support/RecordingMessages.h"
#include "support/TestDaemon.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CMasqListDlg.h"
#include "ui/UiPrompts.h"
#include "ui/gui/DocumentWindow.h"
#include "ui/gui/MasqListForm.h"

namespace {
using testing_support::TestDaemon;

// Flows of one inside host, oldest first as the masq file lists them; the
// destination's last byte counts the 60,000s, so the newest flows differ.
std::vector<std::string> Flows(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back("udp 10.0.0.5:" + std::to_string(1024 + i % 60000) + " 192.0.2." +
                    std::to_string(1 + i / 60000) + ":53 " + std::to_string(1024 + i % 60000));
  return lines;
}

struct Shown {
  int rows = -1;
  std::string lastRow;
  bool noteVisible = false;
  std::string note;
  QSize size;
  bool controlsInside = false;  // every control within the window
  bool columnsInside = false;   // every field of the first row within the list
  bool noteWhole = false;       // the note's text fits its place, above the button
};

// Opens the window from the Connection menu of a document connected to a
// daemon whose table holds `flows`, and reads what it shows.
Shown OpenMasquerading(int flows) {
  TestDaemon daemon;
  daemon.Options().masqLines = Flows(flows);
  EXPECT_TRUE(daemon.Start()) << daemon.Log();
  UiFakes fakes;
  fakes.AnswerFor(daemon);
  RecordingMessages messages{RecordingMessages::Cautious{}};
  MasqListForm form;
  ScopedHook<IMasqListForm*> installed{CurrentUiForms().masqList, &form};
  DocumentTable table;
  CMainFrame frame;
  auto* window = OpenNewDocumentWindow(frame, table);
  if (!window) {
    ADD_FAILURE() << "the document could not be made";
    return {};
  }
  EXPECT_TRUE(window->Document().IsLoggedIn());
  frame.UpdateCommandUI();
  Shown shown;
  SetModalHook([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Masquerading registers"));
    if (auto* list = d.findChild<TabStopListBox*>(QString::number(CMasqListDlg::kIdList))) {
      shown.rows = list->count();
      if (list->count() > 0) shown.lastRow = list->item(list->count() - 1)->text().toStdString();
    }
    shown.size = d.size();
    shown.controlsInside = true;
    for (QWidget* c : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      shown.controlsInside = shown.controlsInside && d.rect().contains(c->geometry());
    if (auto* list = d.findChild<TabStopListBox*>(QString::number(CMasqListDlg::kIdList))) {
      list->grab();
      const std::vector<PaintedField> fields = list->PaintedFields(0);
      shown.columnsInside = fields.size() == 6 && !TabColumns::AnyCut(fields) &&
                            fields.back().rect.right() <= list->viewport()->width();
    }
    if (auto* note = d.findChild<QLabel*>(QString::number(CMasqListDlg::kIdCutNote))) {
      shown.noteVisible = note->isVisibleTo(&d);
      shown.note = note->text().toStdString();
      const QRect needs = note->fontMetrics().boundingRect(
          note->contentsRect(), static_cast<int>(note->alignment()) | Qt::TextWordWrap, note->text());
      const auto* accept = d.findChild<QWidget*>(QStringLiteral("1"));
      shown.noteWhole = needs.width() <= note->contentsRect().width() &&
                        needs.height() <= note->contentsRect().height() &&
                        note->geometry().bottom() < accept->geometry().top() &&
                        d.rect().contains(note->geometry());
    }
    d.accept();
  });
  frame.Action(cmd::kMasquerading)->trigger();
  SetModalHook({});
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_TRUE(window->Document().IsLoggedIn());  // a cut listing is no failure
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return shown;
}
}  // namespace

TEST(MasqListGui, ATableLargerThanAListingShowsItsNewestFlowsAndSaysSo) {
  struct Case {
    int flows;
    int rows;
    const char* lastDestination;
    bool note;
  };
  for (const Case& c : {Case{75000, 65535, "192.0.2.2", true},  // 74,513 made it from a LAN
                        Case{65535, 65535, "192.0.2.2", false},  // just fits
                        Case{3, 3, "192.0.2.1", false}}) {
    SCOPED_TRACE(std::to_string(c.flows) + " flows");
    const Shown shown = OpenMasquerading(c.flows);
    EXPECT_EQ(shown.rows, c.rows);
    EXPECT_NE(shown.lastRow.find(c.lastDestination), std::string::npos) << shown.lastRow;
    EXPECT_EQ(shown.noteVisible, c.note);
    if (c.note) {
      EXPECT_TRUE(shown.noteWhole);
      EXPECT_EQ(shown.note,
                "The gateway holds more flows than a listing may: shown are its newest 65535.");
    }
  }
}

// Wider than a screen of 800 (the offscreen platform's), the window is
// narrowed to fit it, its columns with it.
TEST(MasqListGui, FitsTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GT(DialogUnits(TemplateDialog::Arial10()).X(446), screen.width())
      << "the template is wider than the screen";
  const Shown shown = OpenMasquerading(3);
  EXPECT_LE(shown.size.width(), screen.width());
  EXPECT_LE(shown.size.height(), screen.height());
  EXPECT_TRUE(shown.controlsInside);
  EXPECT_TRUE(shown.columnsInside);
}
