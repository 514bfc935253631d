/*
 * Keeps the ordered rules of one chain and turns them into the rows of a list box. The free
 * functions make the text of the columns, FormatRuleLine joins them with tabs, and Redraw writes a
 * row per rule, with counters when the document shows them. Rows and entries share their index, so
 * the selection, the edits by index and the row looks mean the same position. The editing methods
 * don't redraw; the caller runs Redraw when the change should show.
 */
#include "model/CRuleList.h"

#include <algorithm>

#include "app/Messages.h"
#include "app/Toolkit.h"
#include "proto/Archive.h"
#include "proto/CvnCodec.h"
#include "model/HostDocument.h"
#include "proto/Vocabulary.h"

namespace {
constexpr size_t kPortWidth = 12;

// Text already longer than width is returned uncut.
std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}
}  // namespace

std::string MaskName(const IPv4& mask) {
  if (mask == IPv4{0, 0, 0, 0}) return "Any net";
  if (mask == IPv4{255, 0, 0, 0}) return "A class";
  if (mask == IPv4{255, 255, 0, 0}) return "B class";
  if (mask == IPv4{255, 255, 255, 0}) return "C class";
  if (mask == IPv4{255, 255, 255, 255}) return "Host address";
  return DottedDecimal(mask);
}

std::string PortText(const RuleEntry& e, bool destination) {
  const size_t count = destination ? e.dstPortCount : e.srcPortCount;
  if (count == 0) return PadTo("ALL", kPortWidth);
  // One array holds both kinds of port, sources first: with 2 source ports and 1 destination port,
  // the destination is ports[2].
  const size_t first = destination ? e.srcPortCount : 0;
  const uint16_t rangeBit = destination ? ruleflag::kDstRange : ruleflag::kSrcRange;
  // The range bit counts only with exactly two ports: 1024 and 2048 then read "1024-2048", and
  // without it "1024,2048".
  const char separator = (count == 2 && (e.flags & rangeBit)) ? '-' : ',';
  // Counts from another tool may point past the ten entries: show what exists.
  const size_t last = std::min(first + count, RuleEntry::kMaxPorts);
  std::string text;
  // When first already lies past the ten entries the loop doesn't run, and the column is blank.
  for (size_t i = first; i < last; ++i) {
    if (i > first) text += separator;
    text += std::to_string(e.ports[i]);
  }
  return PadTo(text, kPortWidth);
}

std::string AddressText(const IPv4& address, bool resolveNames) {
  std::string text;
  if (resolveNames) {
    if (auto name = CurrentToolkit().resolver->ByAddress(address)) text = *name;
  }
  // Covers a failed lookup and an empty name as well as lookups turned off.
  if (text.empty()) text = DottedDecimal(address);
  if (text == "0.0.0.0") text = "Any host";
  return text;
}

std::string FormatRuleLine(const RuleEntry& e, bool resolveNames) {
  const std::string columns[] = {
      AddressText(e.src, resolveNames),
      MaskName(e.srcMask),
      PortText(e, false),
      AddressText(e.dst, resolveNames),
      MaskName(e.dstMask),
      PortText(e, true),
      ProtocolName(e.flags & protocol::kMask),
      ActionName(e.flags & 0xFFFC),
  };
  std::string line = columns[0];
  for (size_t i = 1; i < std::size(columns); ++i) line += '\t' + columns[i];
  return line;
}

std::string CountText(uint32_t n) {
  if (n < 10000) return std::to_string(n);
  const struct {
    uint32_t size;
    char unit;
  } units[] = {{1000u, 'k'}, {1000000u, 'M'}, {1000000000u, 'G'}};
  // Rounded to the nearest shown digit, in the smallest unit that keeps it
  // under 1000 ("999.9k" rounds up to "1.0M").
  for (const auto& u : units) {
    // Adding half a unit before dividing rounds, and 64 bits keep n * 10 from overflowing. 12345
    // gives 123 tenths, too many for a decimal, and so becomes "12k"; 1234567 is 1235 whole k,
    // moves on to the next unit and becomes "1.2M".
    const uint64_t tenths = (uint64_t{n} * 10 + u.size / 2) / u.size;
    if (tenths < 100)
      return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + u.unit;
    const uint64_t whole = (uint64_t{n} + u.size / 2) / u.size;
    if (whole < 1000 || u.unit == 'G') return std::to_string(whole) + u.unit;
  }
  return std::to_string(n);
}

std::string CounterColumns(const RuleEntry& e) {
  return '\t' + CountText(e.packetCount) + '\t' + CountText(e.byteCount);
}

// The new entry becomes the selected one: its index is the size before the push. Null is ignored.
void CRuleList::AddEntry(std::unique_ptr<RuleEntry> entry) {
  if (!entry) return;
  m_nSelection = static_cast<int16_t>(m_entries.size());
  m_entries.push_back(std::move(entry));
}

RuleEntry* CRuleList::GetSelected() {
  if (m_nSelection < 0) {
    ReportError(msg::kSelectRule);
    return nullptr;
  }
  return At(static_cast<size_t>(m_nSelection));
}

// Later entries move down by one index, while m_nSelection keeps its value.
bool CRuleList::RemoveAt(int16_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return false;
  m_entries.erase(m_entries.begin() + index);
  return true;
}

// Copies into the existing object, so pointers to that entry stay valid. An index above 32767
// turns negative in the conversion and is refused.
bool CRuleList::ReplaceAt(uint16_t index, const RuleEntry& entry) {
  const auto i = static_cast<int16_t>(index);
  if (i < 0 || static_cast<size_t>(i) >= m_entries.size()) return false;
  RuleEntry& there = *m_entries[static_cast<size_t>(i)];
  if (&there != &entry) there = entry;
  return true;
}

// Destroys the old entry, so pointers to it go stale. When the call returns false nothing has been
// moved, and the caller still owns entry.
bool CRuleList::ReplaceAt(uint16_t index, std::unique_ptr<RuleEntry>&& entry) {
  const auto i = static_cast<int16_t>(index);
  if (!entry || i < 0 || static_cast<size_t>(i) >= m_entries.size()) return false;
  m_entries[static_cast<size_t>(i)] = std::move(entry);
  return true;
}

bool CRuleList::ResolveNames() const { return m_pDoc && m_pDoc->ResolveNames(); }

void CRuleList::Redraw() {
  if (!m_pListBox) return;
  m_pListBox->ResetContent();
  const bool resolve = ResolveNames();
  const bool counters = m_pDoc && m_pDoc->ShowCounters();
  for (const auto& e : m_entries)
    m_pListBox->AddString(FormatRuleLine(*e, resolve) + (counters ? CounterColumns(*e) : ""));
  // Looks and selection address rows by index, so they can be set only after the rows exist.
  RedrawLooks();
  m_pListBox->SetCurSel(m_nSelection);
}

void CRuleList::RedrawLooks() const {
  if (!m_pListBox || !m_rowLooks) return;
  // The callback may return fewer or more looks than there are rules: rows without one are left
  // alone, and surplus looks are ignored.
  const std::vector<RowLook> looks = m_rowLooks(*this);
  for (size_t i = 0; i < looks.size() && i < m_entries.size(); ++i)
    m_pListBox->SetRowLook(static_cast<int>(i), looks[i]);
}

std::vector<RuleEntry> CRuleList::Copies() const {
  std::vector<RuleEntry> copies;
  copies.reserve(m_entries.size());
  for (const auto& e : m_entries) copies.push_back(*e);
  return copies;
}

void CRuleList::Serialize(ArchiveWriter& ar) const { WriteCvnRules(ar, Copies()); }

// Rules read before a failure are added all the same, so false can still leave the list longer
// than before.
bool CRuleList::Serialize(ArchiveReader& ar) {
  std::vector<RuleEntry> read;
  const bool whole = ReadCvnRules(ar, read) == CvnStatus::kOk;
  for (const RuleEntry& e : read) AddEntry(std::make_unique<RuleEntry>(e));
  return whole;
}
