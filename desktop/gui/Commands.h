// Command ids of the menus, toolbar and accelerators, with their prompts.
#pragma once
#include <string>

namespace cmd {
// The toolkit's own commands.
constexpr int kFileNew = 57600, kFileOpen = 57601, kFileClose = 57602, kFileSave = 57603,
              kFileSaveAs = 57604, kFilePrint = 57607, kAppExit = 57665, kAppAbout = 57664,
              kViewToolbar = 59392, kViewStatusBar = 59393, kWindowCascade = 57650,
              kWindowTile = 57651, kWindowArrange = 57649, kHelpIndex = 57666,
              kHelpUsing = 57668, kHelp = 57670, kContextHelp = 57669, kDefaultHelp = 57671,
              kEditUndo = 57643, kEditCut = 57635, kEditCopy = 57634, kEditPaste = 57637,
              kNextPane = 57680, kPrevPane = 57681;
// View > Counters: the rule lists' packets and bytes columns.
constexpr int kViewCounters = 32800;
}  // namespace cmd

namespace statusid {
constexpr int kMessage = 0, kCaps = 59137, kNum = 59138, kScroll = 59139;
}  // namespace statusid

// The command's string: its prompt, then after a line feed the tooltip text
// for the commands that have one. Empty for ids without a string.
std::string CommandString(int id);
// The part before the line feed.
std::string CommandPrompt(int id);
// The part after the line feed; empty when there is none.
std::string CommandTooltip(int id);
// The message pane's text when nothing is pointed at.
std::string IdleMessage();
