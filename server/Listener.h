// Accepts clients on the event loop, asks Admission for a slot before any
// thread is spent, and serves each admitted client on its own thread.
#pragma once
#include <atomic>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/Admission.h"
#include "server/Connection.h"
#include "server/DaemonContext.h"
#include "server/EventLoop.h"
#include "server/ReportLimiter.h"
#include "base/UniqueFd.h"

namespace corvaned {
// The Unix socket of --local-socket, bound while the daemon may still give it
// its group (before its capabilities go); invalid with error set on failure.
UniqueFd BindLocalSocket(const DaemonOptions& options, std::string& error);

class Listener {
 public:
  // local: the Unix socket of --local-socket, whose peers are local users
  // known by their uid, instead of the TCP address.
  Listener(DaemonContext& context, EventLoop& loop, bool local = false);
  ~Listener();

  // Binds and listens on the configured address; false with error set.
  bool Open(std::string& error);
  // The local listener takes the socket BindLocalSocket made.
  bool OpenLocal(UniqueFd bound, std::string& error);
  // Serves until stopFd becomes readable (the stop request), then ends
  // every connection and waits for its thread. False with error set when
  // the event loop failed.
  bool Serve(int stopFd, std::string& error);
  // Watches for connections on the loop that another listener's Serve runs.
  void Start();

 private:
  struct Worker {
    std::shared_ptr<ClientSocket> socket;
    std::thread thread;
  };
  void AcceptReady();
  void Accept(UniqueFd fd, uint32_t address);
  // Serves the admitted connection on a thread of its own; throws when no
  // thread or memory can be had for it.
  void Launch(UniqueFd fd, const ConnectionInfo& info, Admission::Ticket ticket);
  // Takes the descriptor that was kept free so a connection refused for want
  // of descriptors can be accepted and closed instead of filling the queue,
  // then keeps it free again. False when that could not be had: accepting
  // pauses a moment then.
  bool DropOneWaiting();
  void Refuse(uint32_t address, const std::string& why);
  void NotAllowed(int fd);
  std::string PeerText(uint32_t peer) const;
  void Finished(Admission::Ticket ticket);
  void StopAll();

  DaemonContext& m_ctx;
  EventLoop& m_loop;
  const bool m_local;
  std::optional<gid_t> m_allowedGroup;
  Admission m_admission;
  ReportLimiter m_reports;
  UniqueFd m_listenFd;
  UniqueFd m_spareFd;
  std::unordered_map<Admission::Ticket, Worker> m_workers;
  std::atomic<unsigned> m_threads{0};
};
}  // namespace corvaned
