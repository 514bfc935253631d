// Bytes queued to go out while the link waits for an answer: requests
// written ahead of their answers. A wait writes what the socket takes
// whenever it would otherwise only wait, so reading and writing go on
// together and neither peer can stall the other with full buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class Transport;

struct PendingWrites {
  std::vector<uint8_t> bytes;
  size_t written = 0;
  bool failed = false;  // after a failed write nothing more is written; the reads find out

  bool Pending() const { return !failed && written < bytes.size(); }
  // Writes what the socket takes now without blocking.
  void WriteSome(Transport& t);
};
