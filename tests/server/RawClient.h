// A bare protocol client for daemon tests, built from the shared codec: it
// says exactly what a test tells it, so it can also misbehave.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/Packet.h"
#include "proto/RuleEntry.h"

class RawClient {
 public:
  // Connects to address:9500 (from source, when given). Reads time out
  // after a few seconds so a broken daemon fails the test instead of
  // hanging it.
  explicit RawClient(const std::string& address, const std::string& source = {});
  // Takes a socket connected some other way (a Unix socket, say).
  explicit RawClient(int connected);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  // One whole packet; false on close, time-out or a bad checksum.
  bool Read(Reply& reply);
  // The code of the next packet, 0 when none could be read.
  uint8_t ReadCode();
  // True when the daemon closed the connection (nothing more arrives).
  bool SeesClose();

  // A request as the client makes it (MakeRequest + EncodeRequest).
  bool Send(uint8_t kind, uint8_t arg = 0, uint16_t number = 0, const void* payload = nullptr,
            size_t size = 0);
  // Any packet, the value sent in full.
  bool SendPacket(uint8_t kind, uint8_t arg, uint16_t value, uint8_t flag,
                  const std::string& payload = {});
  bool SendRaw(const std::string& bytes);

  // Greeting 0x81 and login 0x82.
  bool GreetAndLogin(const std::string& user, const std::string& password);

  // The exchanges as the client library runs them; false on any deviation.
  bool ListChain(uint8_t chain, uint16_t& policy, std::vector<std::array<uint8_t, 72>>& rules);
  // The final code: 0x88 when done, 0x89 when refused, 0 on a broken exchange.
  uint8_t AddRule(uint8_t chain, const std::array<uint8_t, 72>& wire);
  uint8_t DeleteRule(uint8_t chain, uint8_t number);
  // Sends the request and expects 0x88.
  bool Simple(uint8_t kind, uint8_t arg = 0, uint16_t number = 0);
  bool ListMasquerading(std::vector<std::array<uint8_t, 16>>& entries);

 private:
  int m_fd = -1;
};

// Any packet's bytes, the value sent in full (EncodePacket).
std::string PacketBytes(uint8_t kind, uint8_t arg, uint16_t value, uint8_t flag,
                        const std::string& payload);

// A rule's wire image with recognisable contents.
std::array<uint8_t, 72> SampleRule(uint8_t seed);
