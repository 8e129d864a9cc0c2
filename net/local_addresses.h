// This machine's IPv4 addresses that a player on the network could reach:
// shown by the waiting host, and put into an invite code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Up to `most` addresses (network byte order); loopback only when there is
// nothing else; none when they cannot be read.
std::vector<uint32_t> LocalIpv4Addresses(size_t most = 3);
// The same, written out and separated by two spaces.
std::string LocalAddresses(size_t most = 3);
