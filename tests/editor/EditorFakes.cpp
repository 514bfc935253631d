/*
 * Implements the in-memory windows that let the rule dialog run in a test. ScriptedFrame builds a
 * FakeRuleWindow for each opening, which attaches fake edits and choosers to the dialog's
 * controls, and then lets the next scripted step act as the user. When the step returns, the
 * window's destructor detaches the controls again. The rest supplies the data for such tests: a
 * temporary services file and a ready rule.
 */
#include "EditorFakes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {
std::string Lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void FakeComboWindow::AddString(const std::string& item) {
  auto pos = items.end();
  // A sorted list takes the item before the first one that is greater, ignoring case, so equal
  // items keep the order they were added in.
  if (m_sorted)
    pos = std::find_if(items.begin(), items.end(),
                       [&](const std::string& i) { return Lower(item) < Lower(i); });
  // The index is worked out before the insertion, which invalidates pos.
  const auto index = pos - items.begin();
  items.insert(pos, item);
  // Keeps the same item selected: with selection 1, an insertion at 0 moves it to 2. With nothing
  // selected, -1 is below every index and stays.
  if (selection >= index) ++selection;
}

void FakeComboWindow::DeleteString(const std::string& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  if (it != items.end()) items.erase(it);
}

// The first item that begins with the prefix wins, in any case of letters. Without a match the
// selection and the edit text stay as they were.
int FakeComboWindow::SelectStartingWith(const std::string& prefix) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (Lower(items[i]).rfind(Lower(prefix), 0) == 0) {
      SetCurSel(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

// An index out of range clears the selection, and the edit text becomes empty with it.
void FakeComboWindow::SetCurSel(int index) {
  selection = index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
  edit = GetSelectedText();
}

void FakeComboWindow::Pick(const std::string& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  ASSERT_NE(it, items.end()) << item;
  SetCurSel(static_cast<int>(it - items.begin()));
}

FakeRuleWindow::FakeRuleWindow(CAddRuleDlg& dlg) : m_dlg(dlg) {
  for (const auto* ids : {&ruledlg::kSource, &ruledlg::kDestination}) {
    std::vector<int> editIds(ids->address.begin(), ids->address.end());
    editIds.insert(editIds.end(), ids->mask.begin(), ids->mask.end());
    editIds.push_back(ids->hostNameField);
    for (int id : editIds) {
      m_edits[id] = std::make_unique<FakeEditWindow>();
      dlg.EditById(id)->Attach(m_edits[id].get());
    }
  }
  for (int id : {ruledlg::kSource.service, ruledlg::kDestination.service, ruledlg::kAction,
                 ruledlg::kProtocol}) {
    const bool editable = id == ruledlg::kSource.service || id == ruledlg::kDestination.service;
    m_combos[id] = std::make_unique<FakeComboWindow>(true, editable);
    // For the two service choosers one fake plays both the list and its edit field; the others get
    // no edit window.
    dlg.ChooserById(id)->Attach(m_combos[id].get(), editable ? m_combos[id].get() : nullptr);
  }
  for (const char* item : CAddRuleDlg::kProtocolItems) m_combos[ruledlg::kProtocol]->AddString(item);
}

// This body runs before the maps are destroyed, so the controls let go of their windows while
// these still exist.
FakeRuleWindow::~FakeRuleWindow() {
  for (auto& [id, w] : m_edits) m_dlg.EditById(id)->OnWindowDestroyed();
  for (auto& [id, w] : m_combos) m_dlg.ChooserById(id)->OnWindowDestroyed();
}

DialogResult ScriptedFrame::RunModal(CAddRuleDlg& dlg) {
  ++openings;
  FakeRuleWindow window(dlg);
  dlg.OnInitDialog(window);
  if (steps.empty()) return DialogResult::Cancel;
  // The step is taken off the queue before it runs, so it can add steps or open the dialog again
  // without meeting itself.
  Step step = std::move(steps.front());
  steps.pop_front();
  return step(window);
}

// The process number and the test's name keep parallel runs apart. Other characters become
// underscores, since the slash in a parameterized test's name would act as a path separator.
TempServicesFile::TempServicesFile(const std::string& content) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "corvane-editor-" + std::to_string(getpid()) + "-";
  if (info) name += std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  m_dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(m_dir);
  m_file = m_dir / "services";
  // The unnamed stream is closed at the end of this statement, so the content is in the file
  // before the constructor returns.
  std::ofstream(m_file) << content;
}

TempServicesFile::~TempServicesFile() {
  // With an error code remove_all reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}

const char* const kTestServices =
    "# test services\n"
    "\n"
    "ftp\t\t21/tcp\n"
    "ftp\t\t21/udp\n"
    "domain\t\t53/udp\t\t# name-domain server\n"
    "www\t\t80/tcp\t\thttp\n"
    "smtp\t\t25/tcp\t\tmail\n"
    "netbios-session\t139/tcp\n"
    "ntp\t\t123/udp\n";

RuleEntry ConvertTcpRule() {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {192, 168, 1, 0};
  e.srcMask = {255, 255, 255, 0};
  e.dst = {10, 0, 0, 1};
  e.dstMask = {255, 255, 255, 255};
  e.flags = 0x0204 | 1;
  e.srcPortCount = 1;
  e.dstPortCount = 1;
  // Source ports come first, then destination ports. With counts of 1 and 1, 21 is the source port
  // and 8080 the destination port.
  e.ports = {21, 8080};
  return e;
}
