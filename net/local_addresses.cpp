#include "net/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::string LocalAddresses(size_t most)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string shown;
    std::string loopback;
    size_t count = 0;
    for (ifaddrs* item = list; item != nullptr && count < most; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            continue;
        if ((item->ifa_flags & IFF_LOOPBACK) != 0) {
            loopback = text;
            continue;
        }
        shown += (shown.empty() ? "" : "  ") + std::string(text);
        ++count;
    }
    freeifaddrs(list);
    return shown.empty() ? loopback : shown;
}
