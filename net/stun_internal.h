// What the STUN reader and the builder share: big-endian fields, the message
// type's interleaved bits, the two checksums, and the length limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/stun.h"

inline uint16_t StunU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t StunU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void StunPutU16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void StunPutU32(uint8_t* p, uint32_t value)
{
    StunPutU16(p, static_cast<uint16_t>(value >> 16));
    StunPutU16(p + 2, static_cast<uint16_t>(value));
}

inline size_t StunPadded(size_t length)
{
    return (length + 3) & ~size_t{3};
}

// The longest value of a text attribute.
inline size_t StunTextLimit(uint16_t type)
{
    return type == STUN_ATTR_USERNAME ? STUN_MAX_USERNAME : STUN_MAX_TEXT;
}

// The class bits sit at 4 and 8, the method's twelve bits around them.
inline uint16_t StunMessageType(StunMethod method, StunClass cls)
{
    unsigned m = method & 0x0FFF;
    unsigned c = cls & 3;
    return static_cast<uint16_t>((m & 0x000F) | (m & 0x0070) << 1 | (m & 0x0F80) << 2 | (c & 1) << 4 | (c & 2) << 7);
}

// HMAC-SHA1 of two parts one after the other (a message's header is hashed
// from a copy with its length changed).
void StunHmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  uint8_t out[STUN_INTEGRITY_BYTES]);
// CRC-32 of the bytes before FINGERPRINT, XOR 0x5354554e.
uint32_t StunFingerprint(std::span<const uint8_t> bytes);
