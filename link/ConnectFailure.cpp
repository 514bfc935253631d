/*
 * Builds the connection failure text, naming the host only when a reason is given.
 */
#include "link/ConnectFailure.h"

#include "app/Messages.h"

std::string UnableToConnectText(const std::string& host, const std::string& why) {
  std::string text = LoadString(msg::kUnableToConnect);
  if (!why.empty()) text += '\n' + host + ": " + why;
  return text;
}
