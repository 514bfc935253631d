// The gateway's masquerading table from the kernel's connection tracking:
// every IPv4 flow with source NAT, in the client's masquerading record. A
// listing holds at most one flow more than a client may take (so the daemon
// knows it must cut it), whatever the kernel holds: the newest, by their
// start times where the kernel keeps them (nf_conntrack_timestamp), oldest
// first.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "proto/MasqLine.h"

struct nfct_handle;

namespace corvaned {
class ConntrackReader {
 public:
  // Opens the netlink socket in the caller's network namespace, for good.
  ConntrackReader();
  ~ConntrackReader();
  ConntrackReader(const ConntrackReader&) = delete;
  ConntrackReader& operator=(const ConntrackReader&) = delete;

  bool ListMasqueraded(std::vector<MasqEntry>& out, std::string& error);

  struct Flows;  // what a listing keeps of the kernel's answer

 private:
  std::mutex m_mutex;
  nfct_handle* m_handle = nullptr;
  Flows* m_flows = nullptr;  // during a listing
  int m_openError = 0;
};
}  // namespace corvaned
