// The "Options" dialog object of a document: refresh interval and name
// resolution, in memory for the document's life.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

class COptionsDlg {
 public:
  static constexpr int kIdd = 139;
  static constexpr int kIdResolve = 1065;
  static constexpr int kIdInterval = 1022;
  static constexpr uint32_t kMinInterval = 10;
  static constexpr uint32_t kMaxInterval = 3600;

  // Runs the window in force (CurrentUiForms().options): 1 OK, 2 Cancel.
  int DoModal();
  bool GetResolveNames() const { return m_bResolveNames; }
  uint32_t GetInterval() const { return m_nInterval; }

  // What the window shows when it opens.
  std::string IntervalText() const { return std::to_string(m_nInterval); }
  // The OK step: takes the controls' values over in order, each as soon as
  // it is read. False, after the validation message, when the dialog must
  // stay open with the focus on the interval field.
  bool OnOK(bool resolveChecked, const std::string& intervalText);

  bool m_bResolveNames = false;
  uint32_t m_nInterval = 30;
};

// An unsigned decimal number with optional blanks and tabs around it (the
// first 31 characters count); none for anything else.
std::optional<uint32_t> ParseUnsigned(const std::string& text);
