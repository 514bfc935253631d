/*
 * Saves the state file and its ruleset file so that an interrupted save can be recognised and
 * finished at the next start. SaveStatePair writes the tag of the new state bytes into the
 * ruleset's first line; SettleStatePair recomputes that tag from the files it finds and decides by
 * comparing. It must therefore run before the state file is loaded, and a change to the tag's text
 * makes existing pairs look unmatched.
 */
#include "server/StatePair.h"

#include <cstdio>
#include <filesystem>

#include "base/FileIO.h"
#include "server/StateFile.h"

namespace corvaned {
namespace {
constexpr const char* kTagStart = "# corvaned state file ";

std::string NextPath(const std::string& statePath) { return statePath + ".next"; }

// FNV-1a: tells one save from another; the files are the daemon's own, so
// no one forges a match.
uint64_t Checksum(const std::string& bytes) {
  // The standard 64-bit offset basis; the multiplication below wraps modulo 2^64, as unsigned
  // arithmetic defines.
  uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool Remove(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::remove(path, ignored);
}
}  // namespace

std::string PairTag(const std::string& stateBytes) {
  // Large enough: at most 20 digits, 17 characters of text, 16 hex digits and the terminator make
  // 54.
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, checksum %016llx", stateBytes.size(),
                static_cast<unsigned long long>(Checksum(stateBytes)));
  return kTagStart + std::string(text);
}

bool SaveStatePair(const std::string& statePath, const std::string& hostName,
                   const FirewallState& state, const std::string& ruleset, std::string& error) {
  // Without a ruleset there is nothing to keep in step, and a ruleset file already on disk is left
  // alone.
  if (ruleset.empty()) return SaveStateFile(statePath, hostName, state, error);
  const std::string bytes = EncodeState(hostName, state);
  const std::string next = NextPath(statePath);
  if (!WriteFileAtomically(next, bytes, 0600, error)) return false;
  // Written after PATH.next, because a ruleset carrying the new tag is the sign that PATH.next is
  // complete and may be put in place.
  if (!WriteFileAtomically(RulesetPath(statePath), PairTag(bytes) + "\n" + ruleset, 0600, error)) {
    Remove(next);
    return false;
  }
  if (std::rename(next.c_str(), statePath.c_str()) != 0) {
    // The ruleset is new already: the next start completes the pair.
    error = "cannot put " + next + " in place of " + statePath +
            "; the next start completes the save";
    return false;
  }
  return true;
}

std::vector<std::string> SettleStatePair(const std::string& statePath) {
  std::vector<std::string> notes;
  const std::string next = NextPath(statePath), rulesetPath = RulesetPath(statePath);
  RemoveStaleTemporaries(next);
  RemoveStaleTemporaries(rulesetPath);
  std::string ruleset, nextBytes, stateBytes, ignored;
  const bool haveRuleset = ReadWholeFile(rulesetPath, ruleset, ignored) == FileRead::kOk;
  // With no readable ruleset the tag is empty and equals no PairTag, so a leftover PATH.next is
  // removed rather than restored.
  const std::string tag = haveRuleset ? FirstLine(ruleset) : std::string();
  if (ReadWholeFile(next, nextBytes, ignored) == FileRead::kOk) {
    if (tag == PairTag(nextBytes) && std::rename(next.c_str(), statePath.c_str()) == 0) {
      notes.push_back("completed a save cut short before " + statePath +
                      " was put in place: the pair saved last is restored");
    } else {
      Remove(next);
      notes.push_back("removed " + next + ", left by a save that failed: the pair saved before "
                      "it stands");
    }
  }
  // A ruleset file without a tag was written by an older daemon: nothing to compare.
  if (tag.rfind(kTagStart, 0) != 0) return notes;
  // Read after the step above, so a save just completed is compared in its final form. A state
  // file that cannot be read brings no warning here.
  if (ReadWholeFile(statePath, stateBytes, ignored) == FileRead::kOk && tag != PairTag(stateBytes))
    notes.push_back("warning: " + rulesetPath + " was not saved with " + statePath +
                    ": the boot loaded another firewall than the one restored here; a save "
                    "puts them in step again");
  return notes;
}
}  // namespace corvaned
