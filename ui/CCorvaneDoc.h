// The document: one gateway host. Owns the server link, the host name and
// identity, the preferences, the host's firewall state and the refresh
// timing; carries the Connection and Options commands; reads and writes
// document files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Toolkit.h"
#include "model/HostDocument.h"
#include "ui/COptionsDlg.h"

class ArchiveReader;
class ArchiveWriter;
class CConnectDlg;
class CFirewallLink;
class CIdentityDlg;
class CMasqData;
class CWruleView;
class DocumentTable;

namespace cmd {
constexpr int kConnect = 133, kIdentity = 134, kPreferences = 32773, kAddRule = 32775,
              kDeleteRule = 32776, kChangeRule = 32777, kDisconnect = 32783,
              kMasquerading = 32784, kScript = 32786, kTestPacket = 32801, kHistory = 32802,
              kCompare = 32803;
}  // namespace cmd

class CCorvaneDoc : public IHostDocument {
 public:
  // table: where the document registers itself (the application's own when none).
  explicit CCorvaneDoc(DocumentTable* table = nullptr);
  ~CCorvaneDoc() override;
  CCorvaneDoc(const CCorvaneDoc&) = delete;
  CCorvaneDoc& operator=(const CCorvaneDoc&) = delete;

  // Document framework hooks.
  bool OnNewDocument();
  bool OnOpenDocument(const std::string& path);
  bool OnSaveDocument(const std::string& path);
  void OnCloseDocument();
  void Serialize(ArchiveWriter& ar);
  // False when the file is unreadable (wrong signature: 63123, m_bLost set).
  bool Serialize(ArchiveReader& ar, const std::string& path);

  // Connection flow.
  void ConnectAndLoad();
  void Refresh();
  bool IsRefreshDue();
  void Disconnect();

  // Commands.
  void OnConnect();
  void OnIdentity();
  void OnPreferences();
  void OnScript();
  void OnAddRule();
  void OnDeleteRule();
  void OnChangeRule();
  void OnMasquerading();
  void OnTestPacket();
  void OnHistory();
  void OnCompare();
  // Whether a command (by id) is enabled now; true for ids it does not carry.
  bool IsCommandEnabled(int id) const;
  bool OnUpdateConnect() const { return !IsConnected(); }
  bool OnUpdateConnected() const { return IsConnected(); }

  bool IsConnected() const;
  bool IsLoggedIn() const;

  // Title and file path, as the document framework keeps them.
  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::string& title);
  const std::string& GetPathName() const { return m_strPathName; }
  // The title becomes the file's name, and the host's after it while
  // connected ("gw.cvn - 10.0.0.1").
  void SetPathName(const std::string& path);
  // The name Save As offers: the document's file, else its host's name with
  // ".cvn" (empty while no host is known).
  std::string SuggestedFileName() const;
  // Told after every change of the title (the document's window); none clears it.
  void OnTitleChanged(std::function<void()> observer) { m_onTitleChanged = std::move(observer); }

  // The host name as typed, which the document file stores and the next
  // Connect uses (the connect dialog's).
  std::string HostName() const;
  void SetHostName(const std::string& host);
  // The connection is open to host: the document keeps its record, and its
  // official name becomes the title.
  void TakeConnectedHost(std::optional<HostRecord> host);

  // The rule view, set by the view itself at its initial update; none before
  // and after it.
  CWruleView* RuleView() const { return m_pView; }
  void AttachView(CWruleView* view) { m_pView = view; }
  void DetachView(const CWruleView* view) {
    if (m_pView == view) m_pView = nullptr;
  }

  // Calendar time of the last successful load; 0 while refreshing is off.
  int64_t LastRefresh() const { return m_timeLastRefresh; }
  // Restarts the refresh timing as if the last load was at when (0: off).
  void SetLastRefresh(int64_t when) { m_timeLastRefresh = when; }
  int32_t RefreshInterval() const { return m_nRefreshInterval; }
  // The document's index in its document table.
  uint16_t Slot() const { return m_nSlot; }

  // IHostDocument
  CFirewallLink* GetLink() override { return m_pLink.get(); }
  IChainServer* GetChainServer() override;
  CMasqData* GetMasqData() override { return m_pMasqData.get(); }
  IRuleView* GetView() override;
  bool ResolveNames() const override { return m_dlgOptions.GetResolveNames(); }
  bool ShowCounters() const override;
  std::string HostOfficialName() const override;
  void ConnectionLost() override;

 private:
  void ReleaseParts();  // unregisters and deletes what OnNewDocument made
  // After a login: names, once for the connection, the other tables that
  // filter the gateway's packets, when our daemon reports any. False when
  // the connection failed on it.
  bool NoticeOtherFilters();

  bool m_bLost = false;
  bool m_bUpload = false;
  int64_t m_timeLastRefresh = 0;
  int32_t m_nRefreshInterval = 30;
  bool m_bClosing = false;
  std::optional<HostRecord> m_pHost;
  uint16_t m_nSlot = 0;
  COptionsDlg m_dlgOptions;
  std::unique_ptr<CFirewallLink> m_pLink;
  std::unique_ptr<CConnectDlg> m_pConnectDlg;
  std::unique_ptr<CIdentityDlg> m_pIdentityDlg;
  CWruleView* m_pView = nullptr;
  std::unique_ptr<CMasqData> m_pMasqData;
  std::function<void()> m_onTitleChanged;
  DocumentTable* m_pTable;
  bool m_bRegistered = false;
  std::string m_strTitle;
  std::string m_strPathName;
};

// What follows the last "\", "/" or ":" of a path.
std::string FileNameOf(const std::string& path);
