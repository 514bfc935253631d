/*
 * Formats a host-order address, swapping it for inet_ntop first: 0x7F000001 gives 127.0.0.1.
 */
#include "base/IPv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

std::string DottedText(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}
