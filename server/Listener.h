// Accepts clients and serves each on its own thread, up to a limit.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/Session.h"

namespace corvaned {
class Listener {
 public:
  explicit Listener(DaemonContext& context) : m_ctx(context) {}
  ~Listener();

  // Binds and listens on the configured address; false with error set.
  bool Open(std::string& error);
  // Serves until wakeFd becomes readable (the stop request), then ends
  // every connection and waits for its thread.
  void Serve(int wakeFd);

 private:
  struct Worker {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Accept();
  void ReapFinished();
  void StopAll();

  DaemonContext& m_ctx;
  int m_listenFd = -1;
  std::mutex m_mutex;
  std::list<std::unique_ptr<Worker>> m_workers;
};
}  // namespace corvaned
