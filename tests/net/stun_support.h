// Small helpers the STUN and TURN tests share: bytes from hex, addresses,
// a predictable random source, and a message as a byte vector.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/stun.h"
#include "net/stun_client.h"

using Bytes = std::vector<uint8_t>;

// Hex digits; blanks between them are skipped.
inline Bytes Hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return out;
}

inline StunAddress Address(const char* ip, uint16_t port)
{
    StunAddress address;
    inet_pton(AF_INET, ip, &address.ipv4);
    address.port = port;
    return address;
}

inline std::string Shown(StunAddress address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.ipv4, text, sizeof text);
    return std::string(text) + ":" + std::to_string(address.port);
}

// Counts up from a seed: every transaction id differs, and runs repeat.
inline StunRandom CountingRandom(uint8_t seed)
{
    return [next = seed](std::span<uint8_t> out) mutable {
        for (uint8_t& byte : out)
            byte = next++;
    };
}

inline Bytes Copy(std::span<const uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline std::span<const uint8_t> Text(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
