/*
 * Lists the IPv4 addresses of interfaces that are up, read through getifaddrs, and keeps loopback
 * aside as a fallback. LocalAddresses formats the same list for display.
 */
#include "net/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<uint32_t> LocalIpv4Addresses(size_t most)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::vector<uint32_t> found;
    uint32_t loopback = 0;
    // The loop stops once `most` addresses are found; with `most` 0 it does not run at all.
    for (ifaddrs* item = list; item != nullptr && found.size() < most; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_UP) == 0)
            continue;
        uint32_t address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
        // Only the last loopback address seen is kept.
        if ((item->ifa_flags & IFF_LOOPBACK) != 0)
            loopback = address;
        else
            found.push_back(address);
    }
    freeifaddrs(list);
    if (found.empty() && loopback != 0 && most > 0)
        found.push_back(loopback);
    return found;
}

std::string LocalAddresses(size_t most)
{
    std::string shown;
    for (uint32_t address : LocalIpv4Addresses(most)) {
        char text[INET_ADDRSTRLEN] = {};
        in_addr value = {address};
        // An address that inet_ntop cannot write is left out.
        if (inet_ntop(AF_INET, &value, text, sizeof text) != nullptr)
            shown += (shown.empty() ? "" : "  ") + std::string(text);
    }
    return shown;
}
