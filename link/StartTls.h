// Starting TLS on a connection whose greeting offered it, for the session
// and for the connection that confirms its change alike.
#pragma once
#include <memory>
#include <string>

#include "proto/TlsTransport.h"

class Transport;

// Asks for TLS (kind 0x2C) on plain, the connection's transport so far, and
// makes the handshake on fd; null with error set when it fails. The
// request, the handshake's flights and what follows go out back to back:
// none of them waits for the acknowledgement of the one before.
std::unique_ptr<TlsTransport> StartTls(int fd, Transport& plain, const TlsTransport::Wait& wait,
                                       std::string& error);
