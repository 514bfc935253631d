// The firewall state of one host: per chain a policy and a rule list. Loads
// from and uploads to the server through the document's link, and reads and
// writes the chain sections of a document file.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/CPolicyValue.h"
#include "model/CRuleList.h"
#include "proto/FirewallState.h"

class ArchiveReader;
class ArchiveWriter;
class IChooser;
class IHostDocument;
class IListBox;
struct Request;

class CMasqData {
 public:
  // Runs SetDocument(doc) at once, so the three chains exist from the start;
  // doc may be none (no server, no view: files and tests).
  explicit CMasqData(IHostDocument* doc = nullptr);
  CMasqData(const CMasqData&) = delete;
  CMasqData& operator=(const CMasqData&) = delete;

  // Three new empty lists with doc, policies kept, no policy chooser.
  bool SetDocument(IHostDocument* doc);

  uint16_t GetPolicy(uint16_t chain) const;  // 0 for a code that is no chain
  // Also selects, in m_pPolicyCombo when set, the first item beginning with
  // ActionName(flags). No change for a code that is no chain.
  void SetPolicy(uint16_t chain, uint16_t flags);
  CRuleList* GetRuleList(uint16_t chain) const;  // none for a code that is no chain
  // Replaces (and destroys) the chain's list; false for a code that is no
  // chain (the given list is then destroyed unused).
  bool SetRuleList(uint16_t chain, std::unique_ptr<CRuleList> list);
  void SetListBox(IListBox* box);  // for every list, now and after downloads

  // Loads a chain from the server; negative: the chain the view shows. On
  // failure the document's ConnectionLost runs and the chain keeps its list.
  bool Download(int chain);
  bool DownloadAll();  // forward, output, input; stops at the first failure
  bool Upload();       // kind 11, then per chain UploadChain and kind 5
  // Kind 6 for the chain, then kind 3 for every entry of list in order.
  bool UploadChain(uint16_t chain, const CRuleList& list);

  // Every chain's policy and copies of its rules.
  FirewallState State() const;
  // Sets each chain's policy and appends its rules to the chain's list.
  void Append(const FirewallState& state);

  // Three chain sections, forward, output, input: policy (16 bits) and list.
  void Serialize(ArchiveWriter& ar) const;
  bool Serialize(ArchiveReader& ar);  // false (nothing changed) when the archive ended early

  IChooser* m_pPolicyCombo = nullptr;  // the view's policy chooser, not owned

 private:
  // Runs the requests in order, stopping at the first failure, after which
  // the connection is lost.
  bool Send(std::vector<std::unique_ptr<Request>> run);
  // Kind 6 for the chain, then kind 3 for every entry of list in order.
  void AppendChain(uint16_t chain, const CRuleList& list,
                   std::vector<std::unique_ptr<Request>>& run) const;
  void Lost();

  CPolicyValue m_inputPolicy;
  CPolicyValue m_outputPolicy;
  CPolicyValue m_forwardPolicy;
  std::map<uint16_t, std::unique_ptr<CRuleList>> m_lists;
  std::map<uint16_t, CPolicyValue*> m_policies;
  IHostDocument* m_pDoc = nullptr;
  IListBox* m_pListBox = nullptr;
};
