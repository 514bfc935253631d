// The gateway's masquerading table from the kernel's connection tracking:
// every IPv4 flow with source NAT, in the client's masquerading record.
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

 private:
  std::mutex m_mutex;
  nfct_handle* m_handle = nullptr;
  std::vector<MasqEntry>* m_out = nullptr;  // during a listing
  int m_openError = 0;
};
}  // namespace corvaned
