// A firewall server that follows a script, to misbehave on purpose: it
// listens on ADDRESS:9500, accepts one client and runs its steps in order.
// Reads and accepts are bounded in time so that a broken test fails instead
// of hanging.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class ScriptedPeer {
 public:
  using Bytes = std::vector<uint8_t>;

  // A packet as the server sends it (value in full).
  static Bytes Packet(uint8_t code, uint8_t arg = 0, uint16_t value = 0, uint8_t flag = 0,
                      const Bytes& payload = {}, uint8_t reserved = 0);
  // The same with its checksum spoiled.
  static Bytes BadChecksum(Bytes packet);

  explicit ScriptedPeer(const std::string& address);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Script steps; add them all before Start().
  ScriptedPeer& Send(const Bytes& bytes);
  // The bytes a piece at a time, `every` apart; stops once the client is gone.
  ScriptedPeer& SendInPieces(const Bytes& bytes, size_t pieceSize,
                             std::chrono::milliseconds every = std::chrono::milliseconds(2));
  ScriptedPeer& Greet() { return Send(Packet(0x81)); }
  // Reads one request packet; records a failure unless its kind is k.
  ScriptedPeer& Expect(uint8_t k);
  ScriptedPeer& Close();
  // After the script: wait until the client closes (default) or not.
  ScriptedPeer& LingerUntilClientCloses(bool linger) {
    m_linger = linger;
    return *this;
  }
  // Takes each request from one read of up to 1024 bytes and records a
  // failure unless that read held exactly one whole packet: a client that
  // writes ahead of the answers is caught.
  ScriptedPeer& OnePacketPerRead() {
    m_onePacketPerRead = true;
    return *this;
  }

  void Start();
  // Waits for the script to end; the failures it met (empty when all went
  // as scripted).
  std::vector<std::string> Finish();
  // Requests received, whole packets, in order.
  const std::vector<Bytes>& Requests() const { return m_requests; }
  // True when the client closed the connection without a further request.
  bool ClientClosed() const { return m_clientClosed; }

 private:
  struct Step {
    enum Kind { kSend, kPieces, kExpect, kClose } kind;
    Bytes bytes;
    size_t piece = 0;
    uint8_t expected = 0;
    std::chrono::milliseconds every{0};
  };
  void Run();
  bool ReadRequest(int fd, Bytes& out);

  int m_listen = -1;
  std::vector<Step> m_steps;
  std::vector<Bytes> m_requests;
  std::vector<std::string> m_failures;
  bool m_linger = true;
  bool m_onePacketPerRead = false;
  bool m_clientClosed = false;
  std::thread m_thread;
};

