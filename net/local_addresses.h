// This machine's IPv4 addresses that a player on the network could reach,
// for the waiting host to show its player.
#pragma once

#include <string>

// Up to `most` addresses, separated by two spaces; loopback only when there
// is nothing else; "" when none can be read.
std::string LocalAddresses(size_t most = 3);
