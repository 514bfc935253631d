/*
 * Prints chains as text by lending each rule list a temporary list box, letting the list redraw
 * into it and then writing out the collected rows.
 */
#include "cli/ChainPrinting.h"

#include "cli/LineListBox.h"
#include "proto/Vocabulary.h"

void PrintChain(std::ostream& out, CMasqData& data, uint16_t chain) {
  out << ChainName(chain) << '\t' << ActionName(data.GetPolicy(chain)) << '\n';
  CRuleList* list = data.GetRuleList(chain);
  if (!list) return;
  LineListBox box;
  IListBox* const previous = list->GetListBox();
  list->SetListBox(&box);
  list->Redraw();
  // The box lives in this stack frame, so the list must stop pointing at it before the function
  // returns.
  list->SetListBox(previous);
  for (const std::string& row : box.Rows()) out << row << '\n';
}

void PrintFirewall(std::ostream& out, const std::string& host, CMasqData& data,
                   std::span<const uint16_t> chains) {
  out << host << '\n';
  for (uint16_t c : chains) PrintChain(out, data, c);
}
