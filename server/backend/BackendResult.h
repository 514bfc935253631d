// What a backend call did, as a value: the session maps it to a reply and a
// log line without parsing any text.
#pragma once
#include <cstdint>
#include <string>

namespace corvaned {
enum class BackendStatus : uint8_t {
  kOk,
  kNoSuchRule,
  kChainFull,
  kUnsupported,  // this backend cannot express the entry or policy (client sees 0x89)
  kBusy,         // another commit is on probation and did not settle in time
  kSystemError,  // the kernel or the OS failed; the message says why
  kNotPermitted, // the privileged part refused: a bad login, or no login behind the request
};
inline constexpr BackendStatus kLastBackendStatus = BackendStatus::kNotPermitted;

struct BackendResult {
  BackendStatus status = BackendStatus::kOk;
  std::string message;

  bool ok() const { return status == BackendStatus::kOk; }
  static BackendResult Ok() { return {}; }
  static BackendResult Fail(BackendStatus status, std::string message) {
    return {status, std::move(message)};
  }
};

const char* Describe(BackendStatus status);
}  // namespace corvaned
