// Prints host firewall state as the desktop shows it: the rule lines come
// from the rule list's own redraw into a list box.
#pragma once
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "model/CMasqData.h"

// For each chain: a line "<chain>\t<policy>", then its rule lines.
void PrintChain(std::ostream& out, CMasqData& data, uint16_t chain);
// The host name line, then every chain given, in the order given.
void PrintFirewall(std::ostream& out, const std::string& host, CMasqData& data,
                   std::span<const uint16_t> chains);
