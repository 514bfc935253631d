// The "Connect to" dialog object of a document: the host name as typed, and
// the connection that Connect opens with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/Toolkit.h"

class ArchiveReader;
class ArchiveWriter;
class IHostDocument;

// The modal "Connect to" window. The Qt dialog implements it; tests fake it.
class IHostPrompt {
 public:
  virtual ~IHostPrompt() = default;
  // Shows the dialog with host as its text; true when it ended with OK, host
  // then holds what the user typed.
  virtual bool AskHost(std::string& host) = 0;
};

class CConnectDlg {
 public:
  static constexpr size_t kMaxHost = 30;

  explicit CConnectDlg(IHostDocument* doc) : m_pDoc(doc) {}
  void SetPrompt(IHostPrompt* prompt) { m_pPrompt = prompt; }

  // Ends a present connection (the link's Disconnect), asks for a host name
  // when none is stored or the last Connect failed (filled in with what was
  // typed), resolves it (CurrentToolkit().resolver) or reads it
  // as "%d.%d.%d.%d", and opens the document's link to it. The name may end
  // in ":PORT"; without one the port is 9500. A name that neither resolves
  // nor reads as four numbers, or a bad port, shows 63000 and connects to
  // nothing. 63000 names the host as typed and why (the look-up's reason,
  // or the link's LastFailure). True when the connection is open and greeted.
  bool Connect();
  // True when the last Connect's message told why already.
  bool FailureTold() const { return m_bFailureTold; }
  // Why the last Connect found no host to connect to (empty when it did):
  // the resolver's reason or what is wrong with the port.
  const std::string& LookupFailure() const { return m_strLookupFailure; }
  // m_pHost := none, m_bConnected := false.
  void ClearConnection();

  // The host name is this object's part of a document file.
  void Serialize(ArchiveWriter& ar) const;
  bool Serialize(ArchiveReader& ar);  // false when the archive ended early

  std::optional<HostRecord> m_pHost;  // the host of the open connection
  uint16_t m_nPort = 0;               // and its port
  bool m_bConnected = false;
  IHostDocument* m_pDoc = nullptr;
  std::string m_strHost;  // at most 30 characters, as typed

 private:
  IHostPrompt* m_pPrompt = nullptr;
  std::string m_strLookupFailure;
  bool m_bFailed = false;  // the last Connect connected to nothing
  bool m_bFailureTold = false;
};
