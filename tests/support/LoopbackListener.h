// A listening TCP socket on a test's own loopback address, port 9500.
#pragma once
#include <string>

// The listening socket, or -1 when the address cannot be bound.
int ListenOnPort9500(const std::string& address);
