// One client connection: greeting, login and the requests that follow.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "server/DaemonOptions.h"
#include "server/FirewallBackend.h"
#include "server/LoginThrottle.h"
#include "server/StopSignal.h"

namespace corvaned {
// What every connection shares.
struct DaemonContext {
  const DaemonOptions& options;
  FirewallBackend& backend;
  LoginThrottle& throttle;
  StopSignal& stop;
  std::string hostName;  // written into the state file
  std::mutex saveMutex;  // one state-file write at a time
};

// Serves the connection until it ends; does not close fd. peer is the
// client's IPv4 address in host byte order.
void ServeConnection(int fd, uint32_t peer, DaemonContext& context);
}  // namespace corvaned
