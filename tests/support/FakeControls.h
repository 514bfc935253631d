// In-memory stand-ins for the toolkit's list box, chooser and resolver.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "app/ScopedHook.h"
#include "app/Toolkit.h"
#include "controls/CMyEdit.h"

// Selection is an index into rows, or -1 for none. A look is stored by row index without a check
// against rows, so it may be set before its row is added.
class FakeListBox : public IListBox {
 public:
  void ResetContent() override {
    rows.clear();
    selection = -1;
    ++resets;
  }
  void AddString(const std::string& line) override { rows.push_back(line); }
  void SetCurSel(int index) override {
    // An index outside rows clears the selection: with three rows, 2 is kept while 3 or -1 gives
    // -1.
    selection = index >= 0 && index < static_cast<int>(rows.size()) ? index : -1;
  }
  int GetCurSel() const override { return selection; }
  int GetCount() const override { return static_cast<int>(rows.size()); }
  void SetRowLook(int index, const RowLook& look) override { looks[index] = look; }

  std::vector<std::string> rows;
  std::map<int, RowLook> looks;
  int selection = -1;
  // Counts the calls of ResetContent, so a refill that ends with the same rows still shows.
  int resets = 0;
};

// The edit text and the selection are separate state: SetCurSel moves only the selection, while a
// match in SelectStartingWith sets both.
class FakeChooser : public IChooser {
 public:
  FakeChooser() = default;
  explicit FakeChooser(std::vector<std::string> initial) : items(std::move(initial)) {}
  void ResetContent() override {
    items.clear();
    edit.clear();
    selection = -1;
  }
  void AddString(const std::string& item) override { items.push_back(item); }
  void DeleteString(const std::string& item) override;
  int SelectStartingWith(const std::string& prefix) override;
  void SetCurSel(int index) override {
    selection = index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
  }
  int GetCurSel() const override { return selection; }
  std::string GetSelectedText() const override {
    // The check keeps -1 from being used as an index.
    return selection >= 0 ? items[static_cast<size_t>(selection)] : std::string();
  }
  std::string GetEditText() const override { return edit; }
  std::vector<std::string> Items() const override { return items; }

  std::vector<std::string> items;
  std::string edit;
  int selection = -1;
};

// Answers only for the names and addresses it was given; installs itself in
// the toolkit for its lifetime.
// An edit field's window: just its text.
class FakeEditWindow : public IEditWindow {
 public:
  void SetText(const std::string& t) override { text = t; }
  std::string GetText() const override { return text; }
  std::string text;
};

// The two maps are independent: an entry in hosts is not found by address unless names holds it as
// well.
class FakeResolver : public IResolver {
 public:
  std::optional<HostRecord> ByName(const std::string& name) override;
  std::optional<std::string> ByAddress(const IPv4& address) override;

  std::map<std::string, HostRecord> hosts;
  std::map<IPv4, std::string> names;
  std::vector<std::string> askedNames;

 private:
  // Declared last, so it is built after the maps and destroyed before them.
  ScopedHook<IResolver*> m_installed{CurrentToolkit().resolver, this};
};

// A chooser window: sorted or not, with an own text when editable.
class FakeComboWindow : public IChooser, public IEditWindow {
 public:
  explicit FakeComboWindow(bool sorted = true, bool editable = true)
      : m_sorted(sorted), m_editable(editable) {}
  void ResetContent() override {
    items.clear();
    edit.clear();
    selection = -1;
  }
  void AddString(const std::string& item) override;
  void DeleteString(const std::string& item) override;
  int SelectStartingWith(const std::string& prefix) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override { return selection; }
  std::string GetSelectedText() const override {
    return selection >= 0 ? items[static_cast<size_t>(selection)] : std::string();
  }
  std::string GetEditText() const override { return m_editable ? edit : GetSelectedText(); }
  std::vector<std::string> Items() const override { return items; }
  void SetText(const std::string& text) override { edit = text; }
  std::string GetText() const override { return edit; }

  // What a user does: pick an item, or type a text (no item selected).
  void Pick(const std::string& item);
  void Type(const std::string& text) {
    selection = -1;
    edit = text;
  }

  std::vector<std::string> items;
  std::string edit;
  int selection = -1;

 private:
  bool m_sorted;
  bool m_editable;
};
