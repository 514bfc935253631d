/*
 * Reads service lines into three name-to-port maps, one each for TCP, UDP and ICMP, and answers
 * look-ups in both directions. Construction runs Load, which tries the paths in order until
 * ReadFile succeeds and leaves the maps empty when none does. FillChooser remembers a combo box
 * and lists one protocol's names in it; PortOf later reads that same box's kept text, so a chooser
 * must have been remembered before its result means anything. Protocol names pass through
 * FindTable, which ignores letter case.
 */
#include "model/CServiceTable.h"

#include <algorithm>

#include <cctype>
#include <fstream>
#include <limits>

#include "app/Messages.h"
#include "controls/CMyComboBox.h"

namespace {
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One line in the layout "name port/protocol ...": false when it gives no
// complete entry.
bool ScanServiceLine(const std::string& line, std::string& name, int64_t& port,
                     std::string& proto) {
  // For "smtp 25/tcp mail" this gives "smtp", 25 and "tcp"; the rest of the line is ignored. A
  // failure may come after name and port were already written, so the caller uses them only on
  // true.
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && IsBlank(line[i])) ++i;
  const size_t nameStart = i;
  while (i < n && !IsBlank(line[i])) ++i;
  if (i == nameStart) return false;
  name = line.substr(nameStart, i - nameStart);
  while (i < n && IsBlank(line[i])) ++i;
  bool negative = false;
  if (i < n && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const size_t digitsStart = i;
  port = 0;
  while (i < n && line[i] >= '0' && line[i] <= '9') {
    // Growth stops once port passes 0xFFFFFF, so a long run of digits cannot overflow. The value
    // then stays far above 0xFFFF and ReadFile rejects the line.
    if (port <= 0xFFFFFF) port = port * 10 + (line[i] - '0');
    ++i;
  }
  if (i == digitsStart || i >= n || line[i] != '/') return false;
  if (negative) port = -port;
  ++i;
  const size_t protoStart = i;
  while (i < n && !IsBlank(line[i])) ++i;
  if (i == protoStart) return false;
  proto = line.substr(protoStart, i - protoStart);
  return true;
}
}  // namespace

std::vector<std::string> DefaultServicePaths() { return {"services", "/etc/services"}; }

int64_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, so the sum never overflows; once at kMax the value stays there. A
    // negative text bottoms out at -kMax, which negation can always represent.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

CServiceTable::CServiceTable(std::vector<std::string> paths) : m_paths(std::move(paths)) { Load(); }

bool CServiceTable::Load() {
  for (const std::string& path : m_paths) {
    if (ReadFile(path)) {
      m_bLoaded = true;
      return true;
    }
  }
  // A path that opened but failed while being read has left entries behind, and so may an earlier
  // Load; neither may survive a failed load.
  m_tcp.clear();
  m_udp.clear();
  m_icmp.clear();
  ReportError(msg::kFileNotFound, "services", MsgStyle::Ok);
  m_bLoaded = false;
  return false;
}

// False when path cannot be read; a directory of that name opens but gives
// a read error, and the next path is tried.
bool CServiceTable::ReadFile(const std::string& path) {
  std::ifstream file(path);
  if (!file.is_open()) return false;
  // Cleared only after the file opened, so entries from two files never mix.
  m_tcp.clear();
  m_udp.clear();
  m_icmp.clear();
  // Port 0 stands for no particular port: the name is offered for each protocol, PortOf turns it
  // into 0 and NameOf turns 0 back into it.
  m_tcp["All"] = m_udp["All"] = m_icmp["All"] = 0;
  std::string line, name, proto;
  int64_t port = 0;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!ScanServiceLine(line, name, port, proto)) continue;
    // A port that does not fit 16 bits would be filed under a wrong number.
    if (port < 0 || port > 0xFFFF) continue;
    // Lines of other protocols are dropped. When two names are equal after the cut to
    // kMaxNameLength, the later line wins.
    if (auto* table = FindTable(proto))
      (*table)[name.substr(0, kMaxNameLength)] = static_cast<uint16_t>(port);
  }
  return !file.bad();
}

std::map<std::string, uint16_t>* CServiceTable::FindTable(const std::string& protocol) {
  const std::string p = Upper(protocol);
  if (p == "TCP") return &m_tcp;
  if (p == "UDP") return &m_udp;
  if (p == "ICMP") return &m_icmp;
  return nullptr;
}

const std::map<std::string, uint16_t>* CServiceTable::Table(const std::string& protocol) const {
  // The cast only shares the selection code: FindTable picks a member's address and changes
  // nothing.
  return const_cast<CServiceTable*>(this)->FindTable(protocol);
}

void CServiceTable::FillChooser(const std::string& protocol, CMyComboBox* chooser) {
  if (chooser) m_pChooser = chooser;
  if (!m_pChooser) return;
  m_pChooser->ResetContent();
  const auto* table = Table(protocol);
  // An unknown protocol leaves the chooser emptied.
  if (!table) return;
  for (const auto& [name, port] : *table) m_pChooser->AddString(name);
  if (m_pChooser->m_strText.empty()) {
    // "All" (no port) rather than whatever sorts first: a full services
    // database would otherwise give a new rule a port nobody chose.
    const std::vector<std::string> items = m_pChooser->Items();
    // The position is taken from the chooser's own items, since SetCurSel counts in their order.
    const auto all = std::find(items.begin(), items.end(), std::string("All"));
    m_pChooser->SetCurSel(all == items.end() ? 0 : static_cast<int>(all - items.begin()));
  } else
    m_pChooser->SelectStartingWith(m_pChooser->m_strText);
}

int32_t CServiceTable::PortOf(const std::string& protocol) const {
  const std::string text = m_pChooser ? m_pChooser->m_strText : std::string();
  if (const auto* table = Table(protocol)) {
    // The name must match in letter case too. Text such as "8080" is no name and falls through to
    // its leading number.
    const auto it = table->find(text);
    if (it != table->end()) return it->second;
  }
  const int64_t n = LeadingNumber(text);
  // Clamped to 32 bits, not to the port range: "70000" returns 70000, and the caller has to check
  // it.
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(n);
}

std::string CServiceTable::NameOf(const std::string& protocol, uint16_t port) const {
  if (port == 0) return "All";
  // The map is ordered by name, so with "http" and "www" both on port 80 the answer is "http".
  if (const auto* table = Table(protocol))
    for (const auto& [name, p] : *table)
      if (p == port) return name;
  return std::to_string(port);
}
