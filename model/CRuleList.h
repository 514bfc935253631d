// The exception rules of one chain, in chain order, with the user's
// selection, their display lines and their archive form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/RuleEntry.h"

class ArchiveReader;
class ArchiveWriter;
class IHostDocument;
class IListBox;
struct RowLook;

// Display texts of the rule list's columns.
std::string MaskName(const IPv4& mask);  // "Any net", "A class", ..., or dotted decimal
// The port text of one side, at least 12 characters: "ALL" padded, one
// port, two ports joined by "-" (range bit set) or ",", and for three or
// more ports all of them joined by ",".
std::string PortText(const RuleEntry& e, bool destination);
// The address as a host name when resolveNames and the reverse look-up
// (CurrentToolkit().resolver) finds one, else dotted decimal; "0.0.0.0"
// becomes "Any host".
std::string AddressText(const IPv4& address, bool resolveNames);
// The eight tab-separated columns of one rule, as the rule view shows them.
std::string FormatRuleLine(const RuleEntry& e, bool resolveNames);
// A counter in a few characters: exact below 10000, else in k, M or G
// (one decimal below 10 of the unit, cut, never rounded up).
std::string CountText(uint32_t n);
// The packets and bytes columns of one rule, each after a tab.
std::string CounterColumns(const RuleEntry& e);

class CRuleList {
 public:
  using Entries = std::vector<std::unique_ptr<RuleEntry>>;

  // doc may be none: lines then show addresses in dotted decimal.
  explicit CRuleList(IHostDocument* doc = nullptr) : m_pDoc(doc) {}
  CRuleList(const CRuleList&) = delete;
  CRuleList& operator=(const CRuleList&) = delete;

  void SetListBox(IListBox* box) { m_pListBox = box; }
  // Decides at each redraw how every row looks (for instance, grey for a rule
  // that can never match), one look per entry in chain order; none: plain rows.
  using RowLooks = std::function<std::vector<RowLook>(const CRuleList& list)>;
  void SetRowLooks(RowLooks looks) { m_rowLooks = std::move(looks); }
  IListBox* GetListBox() const { return m_pListBox; }

  // Appends; the new entry becomes the selection.
  void AddEntry(std::unique_ptr<RuleEntry> entry);
  bool HasSelection() const { return m_nSelection >= 0; }
  // The selected entry, or none. Without a selection shows 63120 first.
  RuleEntry* GetSelected();
  // False, nothing removed, for a negative index or one without an entry.
  bool RemoveAt(int16_t index);
  // Puts a copy of entry at index in place of the one there; the entry that
  // stands there may itself be passed (edited in place). False, nothing
  // changed, when no entry stands at index. m_nSelection is not changed.
  bool ReplaceAt(uint16_t index, const RuleEntry& entry);
  // The same, taking the entry over on success only (entry is left as it
  // was on failure).
  bool ReplaceAt(uint16_t index, std::unique_ptr<RuleEntry>&& entry);
  // Rewrites the whole list box and selects row m_nSelection.
  void Redraw();
  // Sets the rows' looks again alone, for looks that were not ready at the
  // last redraw.
  void RedrawLooks() const;
  // Expires with the list: for work that ends after the redraw that asked.
  std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

  // Copies of the entries in chain order.
  std::vector<RuleEntry> Copies() const;
  // Count (32 bits) and 52 bytes per entry.
  void Serialize(ArchiveWriter& ar) const;
  // Appends the entries read; false when the archive ends before the
  // announced count (the entries read so far stay).
  bool Serialize(ArchiveReader& ar);

  size_t Count() const { return m_entries.size(); }
  RuleEntry* At(size_t index) const {
    return index < m_entries.size() ? m_entries[index].get() : nullptr;
  }
  // Iteration in chain order; each element is a std::unique_ptr<RuleEntry>.
  Entries::const_iterator begin() const { return m_entries.begin(); }
  Entries::const_iterator end() const { return m_entries.end(); }

  // Selected index from 0, -1 for none. The view and the host state set it.
  int16_t m_nSelection = -1;

 private:
  bool ResolveNames() const;

  Entries m_entries;
  IHostDocument* m_pDoc = nullptr;
  IListBox* m_pListBox = nullptr;
  RowLooks m_rowLooks;
  std::shared_ptr<const void> m_lifetime = std::make_shared<char>();
};
