/*
 * Hands the options object to the installed form and checks what the form passes back. OnOK turns
 * the interval text into a number with ParseUnsigned and only then tests it against the limits, so
 * text that is no number and a number out of range get different messages.
 */
#include "ui/COptionsDlg.h"

#include "app/Messages.h"
#include "ui/UiPrompts.h"

std::optional<uint32_t> ParseUnsigned(const std::string& text) {
  const std::string s = text.substr(0, 31);
  size_t i = 0;
  auto blank = [&](size_t k) { return k < s.size() && (s[k] == ' ' || s[k] == '\t'); };
  while (blank(i)) ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    // Tested after each digit: value is at most UINT32_MAX before it is multiplied, so the 64-bit
    // sum cannot overflow, and 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  while (blank(i)) ++i;
  if (i != s.size()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

int COptionsDlg::DoModal() {
  IOptionsForm* form = CurrentUiForms().options;
  return form ? form->Run(*this) : 2;
}

bool COptionsDlg::OnOK(bool resolveChecked, const std::string& intervalText) {
  m_bResolveNames = resolveChecked;
  const std::optional<uint32_t> number = ParseUnsigned(intervalText);
  if (!number) {
    ReportError(msg::kPositiveInteger);
    return false;
  }
  m_nInterval = *number;
  if (m_nInterval < kMinInterval || m_nInterval > kMaxInterval) {
    CurrentToolkit().messages->Show(FormatMessage(msg::kIntegerBetween,
                                                  std::to_string(kMinInterval),
                                                  std::to_string(kMaxInterval)),
                                    MsgStyle::Ok);
    return false;
  }
  return true;
}
