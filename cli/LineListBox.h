// A list box without a window: keeps the rows that the library writes, so the
// command line can print exactly what the desktop's list boxes would show.
#pragma once
#include <string>
#include <vector>

#include "app/Toolkit.h"

class LineListBox : public IListBox {
 public:
  void ResetContent() override {
    m_rows.clear();
    m_selection = -1;
  }
  void AddString(const std::string& line) override { m_rows.push_back(line); }
  void SetCurSel(int index) override {
    m_selection = index >= 0 && index < GetCount() ? index : -1;
  }
  int GetCurSel() const override { return m_selection; }
  int GetCount() const override { return static_cast<int>(m_rows.size()); }

  const std::vector<std::string>& Rows() const { return m_rows; }

 private:
  std::vector<std::string> m_rows;
  int m_selection = -1;
};
