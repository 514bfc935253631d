// Service names and ports per protocol, read from the services file, and
// the service chooser they fill.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CMyComboBox;

// "services" in the current directory, then the system's /etc/services.
std::vector<std::string> DefaultServicePaths();

class CServiceTable {
 public:
  // Reads the first of paths that can be opened (Load). When none can,
  // reports "Unable to find services file." and the tables stay empty.
  explicit CServiceTable(std::vector<std::string> paths = DefaultServicePaths());

  bool Load();
  bool IsLoaded() const { return m_bLoaded; }

  // Remembers chooser when one is given, then fills the remembered chooser
  // with the names of protocol (any letter case) and selects the first item
  // that begins with its kept text ("All" when that is empty).
  void FillChooser(const std::string& protocol, CMyComboBox* chooser = nullptr);
  // The port that the remembered chooser's kept text denotes: a name of the
  // protocol's table, else the text's leading number.
  int32_t PortOf(const std::string& protocol) const;
  // "All" for 0, else a name the protocol's table has for port, else the
  // port in decimal.
  std::string NameOf(const std::string& protocol, uint16_t port) const;

  CMyComboBox* Chooser() const { return m_pChooser; }
  // Remembers chooser without filling it.
  void RememberChooser(CMyComboBox* chooser) { m_pChooser = chooser; }
  // A chooser that goes away is no longer remembered.
  void ForgetChooser(const CMyComboBox* chooser) {
    if (m_pChooser == chooser) m_pChooser = nullptr;
  }
  // Name to port of one protocol ("TCP", "UDP", "ICMP"); null for others.
  const std::map<std::string, uint16_t>* Table(const std::string& protocol) const;

  static constexpr size_t kMaxNameLength = 10;

 private:
  std::map<std::string, uint16_t>* FindTable(const std::string& protocol);
  bool ReadFile(const std::string& path);

  std::vector<std::string> m_paths;
  std::map<std::string, uint16_t> m_tcp, m_udp, m_icmp;
  CMyComboBox* m_pChooser = nullptr;
  bool m_bLoaded = false;
};

// The leading number of a text: blanks skipped, one sign, decimal digits up
// to the first other character; 0 without digits. Saturates at the limits.
int64_t LeadingNumber(const std::string& text);
