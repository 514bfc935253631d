/*
 * Turns message numbers into the texts the user sees and passes them to the toolkit's message box.
 * ReportError has FormatMessage build the text, and FormatMessage gets the raw entry from
 * LoadString, which searches a constant table built on first use. An unknown id is no error at any
 * step: it gives an empty text, and ReportError would then show an empty box.
 */
#include "app/Messages.h"

#include <map>

namespace {
const std::map<unsigned, std::string>& Catalogue() {
  // Being a local static, the table is built at the first call, so a caller that runs during
  // program start also finds it filled. The map sorts by id, so the order of the entries below
  // does not matter, but an id must stay unique: of two equal ones a single entry is kept, without
  // a warning.
  static const std::map<unsigned, std::string> table = {
      {104, "Windows sockets initialization failed."},
      {57344, "Corvane"},
      {61714, "Please enter an integer between %1 and %2."},
      {61719, "Please enter a positive integer."},
      {61720, "Please enter no more than %1 characters."},
      {61721, "Unexpected file format."},
      {61722, "Failed to open document."},
      {61723, "Failed to save document."},
      {62000, "accept"},
      {62001, "convert"},
      {62002, "reject"},
      {62003, "block"},
      {62100, "input"},
      {62101, "output"},
      {62102, "forward"},
      {62200, "Source\t Address Type\tSrc. Port\tDestination\tAddress Type\tDst. Port\tProtocol\tAction"},
      {62201, "Protocol\tSource Address\tSource  Port\tMasqued Port\tDestination Address\tDestination Port"},
      {63000, "Unable to connect to host"},
      {63001, "Server does not identify you"},
      {63002, "Protocol not followed!"},
      {63003, "Unknown error"},
      {63004, "Insuficient memory!!!"},
      {63005, "Unable to find %1 file."},
      {63100, "Computer not allowed to connect to server"},
      {63101, "Unable to ADD specified rule"},
      {63102, "Unable to DELETE rule number %1"},
      {63104, "You have lost the connection with host %1"},
      {63105, "You still are connected to  host %1"},
      {63106, "You are not connected to any host"},
      {63107, "Server %1 has closed connection"},
      {63108, "Unconnected"},
      {63120, "Select one rule first!!"},
      {63121, "You are going to change the %1 policy\nBe carefull or you may loose access to the "
               "server\n\nDo you want to proceed?"},
      {63122, "Do you want to update %1's firewall\nwith the data stored in this file?\n\n- Select "
               "YES if you want to UPDATE it.\n\n- Select NO if you want to connect to %1 but\nDO "
               "NOT want to UPDATE.\n\n- Select CANCEL if you want to connect\nto ANOTHER HOST and "
               "UPDATE it."},
      {63123, "Incorrect data in file %1"},
      {63130, "Rule %1 matches this packet: %2"},
      {63131, "No rule matches this packet: the policy applies: %1"},
      {63132, "%1 cannot be installed by the kernel firewall (%2): what happens to this packet "
               "is unknown"},
      {63133, "Please enter an IP address or a host name."},
      {63134, "Please enter a port number from 0 to 65535."},
      {63135, "%1 does not resolve"},
      {63140, "%1: the gateway undid the change after %2 s: it cut this computer off from the "
               "gateway; the firewall is as it was before"},
      {63141, "%1: another change is being confirmed on the gateway; this change was not made. "
               "Try again once that one is settled"},
      {63142, "%1: the gateway could not undo the change, which it was not shown to keep; see "
               "the gateway's log"},
      {63150, "You stopped waiting for %1; the connection is closed. Connect again when it "
               "answers."},
      {63151, "%1: %2."},
      {63160, "%1: another table also filters this gateway's packets, and its verdicts count as "
               "well as the rules shown here:\n%2"},
      {63170, "The gateway holds more flows than a listing may: shown are its newest %1."},
      {63124, "You are going to modify your server's rc script for firewalls & masquerading.\n Are "
               "you sure you want to continue?"},
  };
  return table;
}

}  // namespace

std::string LoadString(unsigned id) {
  const auto it = Catalogue().find(id);
  // Uses the iterator rather than operator[], which a const map does not offer and which would add
  // an entry for an unknown id.
  return it == Catalogue().end() ? std::string() : it->second;
}

// Entry 61714 with "1" and "9" gives "Please enter an integer between 1 and 9." A text left out
// counts as empty, so its placeholder vanishes from the result.
std::string FormatMessage(unsigned id, const std::string& text, const std::string& text2) {
  // One pass over the entry, so that a "%2" inside the text (a host name
  // typed by the user) stays as it is.
  const std::string entry = LoadString(id);
  std::string s;
  for (size_t i = 0; i < entry.size(); ++i) {
    // The bound check comes before the look at the next character, so a '%' at the very end is
    // copied as it is, like one followed by anything but 1 or 2.
    if (entry[i] == '%' && i + 1 < entry.size() && (entry[i + 1] == '1' || entry[i + 1] == '2')) {
      s += entry[i + 1] == '1' ? text : text2;
      // Steps over the digit; without this, "%1" with "gw" would give "gw1".
      ++i;
    } else {
      s += entry[i];
    }
  }
  return s;
}

MsgButton ReportError(unsigned id, const std::string& text, MsgStyle style) {
  // The box is fetched anew for each message, so one installed for a scope, such as
  // ScriptedMessages, gets what is reported within that scope. Just one text is passed on: an
  // entry that also has "%2" needs FormatMessage called directly.
  return CurrentToolkit().messages->Show(FormatMessage(id, text), style);
}
