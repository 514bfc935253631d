// The privileged part's side of its channel: whatever a network half gone
// bad sends, each frame decodes whole or not at all, a decoded request says
// the same when encoded again, and its answer (permits checked against a
// memory firewall and a users file) is a reply the network half can read.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "FuzzSupport.h"
#include "proto/LoginHash.h"
#include "server/backend/MemoryBackend.h"
#include "server/PrivilegedService.h"
#include "server/privsep/PrivilegeSeparation.h"

using namespace corvaned;

namespace {
const std::string& UsersPath() {
  static const std::string path = [] {
    const std::string p = "/tmp/fuzz-privileged-users-" + std::to_string(getpid());
    std::ofstream(p) << "admin:" << LoginHash("admin", "secret") << "\n";
    return p;
  }();
  return path;
}
}  // namespace

// The input is frames: a 16-bit little-endian length, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryBackend backend({}, {});
  PrivilegedService service(backend, {UsersPath(), "", "gw"});
  while (size >= 2) {
    const size_t n = std::min<size_t>(data[0] | size_t{data[1]} << 8, size - 2);
    const std::span<const uint8_t> frame(data + 2, n);
    data += 2 + n;
    size -= 2 + n;
    const auto request = privsep::DecodeRequest(frame);
    if (!request) continue;  // the privileged part would end here
    const std::vector<uint8_t> again = privsep::EncodeRequest(*request);
    fuzz::Require(std::equal(again.begin(), again.end(), frame.begin(), frame.end()),
                  "a decoded request encodes to the same bytes");
    if (request->type == privsep::RequestType::kStop) break;
    const privsep::Reply reply = AnswerRequest(service, *request);
    fuzz::Require(privsep::DecodeReply(request->type, privsep::EncodeReply(reply)).has_value(),
                  "every answer reads back as a reply to its request");
  }
  return 0;
}
