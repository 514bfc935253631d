/*
 * Holds the texts of the commands, one string per id, and cuts them at the line feed into status
 * bar prompt and tooltip. CommandPrompt and CommandTooltip both read through CommandString, so an
 * id without an entry gives an empty text from all three.
 */
#include "desktop/gui/Commands.h"

#include <map>

#include "ui/CCorvaneDoc.h"

namespace {
// Built at the first call and kept until the program ends, so iterators into it stay valid between
// calls.
const std::map<int, std::string>& Strings() {
  static const std::map<int, std::string> strings = {
      {cmd::kConnect, "Connects to a remote Linux Firewall"},
      {cmd::kIdentity, "Change identification username and password"},
      {cmd::kPreferences, "Changes user preferences"},
      {cmd::kAddRule, "Adds an exception rule to the firewall"},
      {cmd::kDeleteRule, "Deletes the selected exception rule from the firewall"},
      {cmd::kChangeRule, "Changes the selected exception rule"},
      {cmd::kDisconnect, "Disconnects from the Linux Firewall server"},
      {cmd::kMasquerading, "Show the masquerading entries on remote server"},
      {cmd::kScript, "Generates a rc script on the server, so actual stat become permanent."},
      {cmd::kFileNew, "Create a new document\nNew"},
      {cmd::kFileOpen, "Open an existing document\nOpen"},
      {cmd::kFileClose, "Close the active document"},
      {cmd::kFileSave, "Save the active document\nSave"},
      {cmd::kFileSaveAs, "Save the active document with a new name"},
      {cmd::kAppExit, "Quit the application; prompts to save documents"},
      {cmd::kAppAbout, "Display program information, version number and copyright\nAbout"},
      {cmd::kViewToolbar, "Show or hide the toolbar"},
      {cmd::kViewStatusBar, "Show or hide the status bar"},
      {cmd::kTestPacket, "Tells which rule of the chain shown a packet meets"},
      {cmd::kHistory, "Shows the revisions the gateway keeps, what each changed, and reverts to one"},
      {cmd::kCompare, "Shows what differs between the gateway's firewall and the saved document"},
      {cmd::kViewCounters, "Show or hide the packets and bytes each rule has matched"},
      {cmd::kWindowCascade, "Arrange windows so they overlap"},
      {cmd::kWindowTile, "Arrange windows as non-overlapping tiles"},
      {cmd::kWindowArrange, "Arrange icons at the bottom of the window"},
      {cmd::kHelpUsing, "Display instructions about how to use help"},
  };
  return strings;
}
}  // namespace

std::string CommandString(int id) {
  // Looked up without inserting; kFilePrint, for one, has a shortcut but no text here.
  const auto it = Strings().find(id);
  return it == Strings().end() ? std::string() : it->second;
}

std::string CommandPrompt(int id) {
  const std::string s = CommandString(id);
  // Without a line feed, find returns npos and substr takes the whole string. "Create a new
  // document\nNew" gives "Create a new document".
  return s.substr(0, s.find('\n'));
}

std::string CommandTooltip(int id) {
  const std::string s = CommandString(id);
  const size_t cut = s.find('\n');
  // The test is needed because npos + 1 wraps round to 0, and the whole prompt would come back as
  // the tooltip.
  return cut == std::string::npos ? std::string() : s.substr(cut + 1);
}

std::string IdleMessage() { return "For Help, press F1"; }
