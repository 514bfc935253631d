#include "FakeControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
}  // namespace

void FakeChooser::DeleteString(const std::string& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return;
  const int index = static_cast<int>(it - items.begin());
  items.erase(it);
  // Keeps the selection on the same item: with 3 selected, removing index 1 gives 2, removing 3
  // gives -1 and removing 5 leaves 3.
  if (selection == index) selection = -1;
  else if (selection > index) --selection;
}

// Takes the first match in list order; an empty prefix matches the first item. Without a match,
// selection and edit stay as they were.
int FakeChooser::SelectStartingWith(const std::string& prefix) {
  for (size_t i = 0; i < items.size(); ++i)
    if (StartsWithNoCase(items[i], prefix)) {
      selection = static_cast<int>(i);
      edit = items[i];
      return selection;
    }
  return -1;
}

std::optional<HostRecord> FakeResolver::ByName(const std::string& name) {
  // Recorded before the lookup, so names that are not found count too.
  askedNames.push_back(name);
  const auto it = hosts.find(name);
  if (it == hosts.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeResolver::ByAddress(const IPv4& address) {
  const auto it = names.find(address);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

void FakeComboWindow::AddString(const std::string& item) {
  auto pos = items.end();
  if (m_sorted)
    pos = std::find_if(items.begin(), items.end(),
                       [&](const std::string& i) { return Lower(item) < Lower(i); });
  const auto index = pos - items.begin();
  items.insert(pos, item);
  if (selection >= index) ++selection;
}

void FakeComboWindow::DeleteString(const std::string& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  if (it != items.end()) items.erase(it);
}

int FakeComboWindow::SelectStartingWith(const std::string& prefix) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (Lower(items[i]).rfind(Lower(prefix), 0) == 0) {
      SetCurSel(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

void FakeComboWindow::SetCurSel(int index) {
  selection = index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
  edit = GetSelectedText();
}

void FakeComboWindow::Pick(const std::string& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  ASSERT_NE(it, items.end()) << item;
  SetCurSel(static_cast<int>(it - items.begin()));
}
