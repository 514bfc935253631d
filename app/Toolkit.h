// What the client's logic asks of the window toolkit and the system, as
// small interfaces. The desktop application implements them with Qt, the
// command line with the terminal, and tests with fakes that record and answer.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/IPv4.h"

// Message-box styles that callers pass.
enum class MsgStyle {
  Ok,                   // OK; the exclamation icon is added
  OkStop,               // OK with the stop icon
  OkInfo,               // OK with the information icon: an answer, not a warning
  YesNoCancelQuestion,  // Yes, No, Cancel with the question icon
  YesNoInfoDefaultNo,   // Yes, No with the information icon, No the default
};

enum class MsgButton { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows text with the caption "Corvane"; returns the button pressed
  // (Cancel when the box is closed without one).
  virtual MsgButton Show(const std::string& text, MsgStyle style) = 0;
};

// How one row of a list box looks beyond its text: dimmed draws it grey,
// a note is shown as its tooltip.
struct RowLook {
  bool dimmed = false;
  std::string note;
};

// A list box: rows of text, one selected row or none.
class IListBox {
 public:
  virtual ~IListBox() = default;
  // For the row at index (after its AddString); list boxes without looks ignore it.
  virtual void SetRowLook(int index, const RowLook& look) {
    (void)index;
    (void)look;
  }
  virtual void ResetContent() = 0;
  virtual void AddString(const std::string& line) = 0;
  virtual void SetCurSel(int index) = 0;  // -1 or an index without a row: no selection
  virtual int GetCurSel() const = 0;
  virtual int GetCount() const = 0;
};

// A combo box (chooser): a list of items, an edit text, a selection.
class IChooser {
 public:
  virtual ~IChooser() = default;
  virtual void ResetContent() = 0;  // empties the list and the edit text
  virtual void AddString(const std::string& item) = 0;
  virtual void DeleteString(const std::string& item) = 0;  // no change when absent
  // Selects the first item that begins with prefix, letter case ignored;
  // returns its index, or -1 and changes nothing when none does.
  virtual int SelectStartingWith(const std::string& prefix) = 0;
  virtual void SetCurSel(int index) = 0;  // -1 clears the selection
  virtual int GetCurSel() const = 0;
  virtual std::string GetSelectedText() const = 0;  // empty without a selection
  virtual std::string GetEditText() const = 0;       // what the user typed
  virtual std::vector<std::string> Items() const = 0;
};

class IResolver {
 public:
  virtual ~IResolver() = default;
  virtual std::optional<HostRecord> ByName(const std::string& name) = 0;
  // The same on behalf of a document (owner, as WaitProgress names it): a
  // resolver that looks names up off this thread tells the toolkit's wait
  // observer meanwhile, as the link does.
  virtual std::optional<HostRecord> ByNameFor(const std::string& name, const void* owner) {
    (void)owner;
    return ByName(name);
  }
  virtual std::optional<std::string> ByAddress(const IPv4& address) = 0;
  // Why the last look-up on this thread found nothing ("Name or service not
  // known"); empty when the resolver does not say.
  virtual std::string LastError() const { return {}; }
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual int64_t Now() = 0;  // calendar time, whole seconds
};

// Where a wait stands, for its observer.
struct WaitProgress {
  std::chrono::milliseconds waited{0};  // since the wait began
  std::chrono::milliseconds left{0};    // until its limit
  std::string host{};                   // the host waited for; empty when unknown
  const void* owner = nullptr;          // the document that waits; none when unknown
  bool lookUp = false;                  // for the name host, not for its answer
};

// Told while the link waits, a few times a second. The desktop shows a busy
// cursor and repaints; a Cancel ends the wait as if its time had run out.
class IWaitObserver {
 public:
  virtual ~IWaitObserver() = default;
  // False asks the link to give up.
  virtual bool StillWaiting(const WaitProgress& progress) = 0;
  // The wait is over, however it ended. Waits may nest (another document's
  // wait inside this one's); each ends before the one around it.
  virtual void WaitEnded(const WaitProgress& progress) = 0;
};

// Every hook of the toolkit in force, in one place. Defaults: messages on
// standard error, the system's resolver and clock. The desktop application
// installs its Qt side (InstallQtPrompts), corvane-cli its terminal, tests
// their fakes; a ScopedHook puts the previous one back. The layers above keep
// their own prompts the same way (link/LinkPrompts.h, ui/UiPrompts.h).
struct Toolkit {
  IMessageBox* messages = nullptr;
  IResolver* resolver = nullptr;
  IClock* clock = nullptr;
  // Told while the link waits for a server (the desktop's busy cursor).
  IWaitObserver* wait = nullptr;
  // Runs a function later on the windows' thread, from any thread (the
  // desktop's event loop). None: work that the desktop does on a worker
  // thread is done at once where it is asked for.
  std::function<void(std::function<void()>)> post;
};
Toolkit& CurrentToolkit();
IMessageBox& SystemMessages();  // prints "Corvane: text" on standard error, answers Ok
IResolver& SystemResolver();    // getaddrinfo / getnameinfo, IPv4
IClock& SystemClock();
