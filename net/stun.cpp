/*
 * Reads STUN and TURN datagrams into a StunMessage of views into the datagram, checks
 * MESSAGE-INTEGRITY and FINGERPRINT, derives long-term keys and reads ChannelData. ParseStun
 * frames each attribute and passes those before MESSAGE-INTEGRITY to ReadAttribute, which
 * dispatches to the small readers below. ParseStun only records where MESSAGE-INTEGRITY sits, so
 * CheckIntegrity must follow with the key. StunHmacSha1 and StunFingerprint are shared with the
 * builder.
 */
#include "net/stun.h"

#include <md5.h>
#include <sha1.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "net/stun_internal.h"

namespace {

constexpr uint8_t FAMILY_IPV4 = 1;
constexpr uint8_t FAMILY_IPV6 = 2;
constexpr uint32_t FINGERPRINT_XOR = 0x5354554e;
// SHA-1's block size; HMAC keys are padded or hashed to it.
constexpr size_t SHA1_BLOCK = 64;

// The comprehension-required types this reader understands; any other below
// 0x8000 is reported in unknownRequired for the caller to refuse.
constexpr uint16_t KNOWN_REQUIRED[] = {
    STUN_ATTR_MAPPED_ADDRESS, STUN_ATTR_USERNAME, STUN_ATTR_MESSAGE_INTEGRITY, STUN_ATTR_ERROR_CODE,
    STUN_ATTR_UNKNOWN_ATTRIBUTES, STUN_ATTR_CHANNEL_NUMBER, STUN_ATTR_LIFETIME, STUN_ATTR_XOR_PEER_ADDRESS,
    STUN_ATTR_DATA, STUN_ATTR_REALM, STUN_ATTR_NONCE, STUN_ATTR_XOR_RELAYED_ADDRESS, STUN_ATTR_REQUESTED_TRANSPORT,
    STUN_ATTR_XOR_MAPPED_ADDRESS, STUN_ATTR_PRIORITY, STUN_ATTR_USE_CANDIDATE,
};

std::string_view Text(std::span<const uint8_t> value)
{
    return {reinterpret_cast<const char*>(value.data()), value.size()};
}

// An address attribute: IPv4 taken, IPv6 well-formed but left out (false
// with *ok true), anything else malformed.
bool ReadAddress(std::span<const uint8_t> value, bool xored, StunAddress* address, bool* ok)
{
    *ok = false;
    if (value.size() < 4)
        return false;
    uint8_t family = value[1];
    // IPv6 is 4 bytes of header plus 16 of address, so only a size of 20 is well-formed.
    if (family == FAMILY_IPV6) {
        *ok = value.size() == 20;
        return false;
    }
    if (family != FAMILY_IPV4 || value.size() != 8)
        return false;
    *ok = true;
    uint16_t port = StunU16(&value[2]);
    uint8_t ip[4];
    std::memcpy(ip, &value[4], 4);
    // The port is XORed with the cookie's top 16 bits and the address bytes with the cookie's
    // network-order bytes, so port bytes 0xA1 0x12 give 0x8000.
    if (xored) {
        port ^= static_cast<uint16_t>(STUN_MAGIC_COOKIE >> 16);
        uint8_t cookie[4];
        StunPutU32(cookie, STUN_MAGIC_COOKIE);
        for (int i = 0; i < 4; ++i)
            ip[i] ^= cookie[i];
    }
    address->port = port;
    std::memcpy(&address->ipv4, ip, 4);
    return true;
}

bool ReadU32Value(std::span<const uint8_t> value, uint32_t* out)
{
    if (value.size() != 4)
        return false;
    *out = StunU32(value.data());
    return true;
}

bool ReadText(uint16_t type, std::span<const uint8_t> value, std::string_view* out)
{
    if (value.size() > StunTextLimit(type))
        return false;
    *out = Text(value);
    return true;
}

bool ReadErrorCode(std::span<const uint8_t> value, StunMessage* m)
{
    if (value.size() < 4 || value.size() - 4 > STUN_MAX_TEXT)
        return false;
    // The class is the low 3 bits of byte 2 and the number is byte 3, so bytes 4 and 38 give 438.
    int cls = value[2] & 7;
    int number = value[3];
    if (cls < 3 || cls > 6 || number > 99)
        return false;
    m->errorCode = cls * 100 + number;
    m->errorReason = Text(value.subspan(4));
    return true;
}

// One attribute before MESSAGE-INTEGRITY; false: malformed.
bool ReadAttribute(uint16_t type, std::span<const uint8_t> value, size_t headerOffset, StunMessage* m)
{
    bool ok = true;
    uint32_t word = 0;
    switch (type) {
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
        // A well-formed IPv6 value returns false, so the || keeps a mapped address that an earlier
        // MAPPED-ADDRESS gave.
        m->hasMapped = ReadAddress(value, true, &m->mapped, &ok) || m->hasMapped;
        return ok;
    case STUN_ATTR_MAPPED_ADDRESS: {
        // Only where no XOR-MAPPED-ADDRESS gave one.
        StunAddress plain;
        // Read into a local so it never overwrites; a later XOR-MAPPED-ADDRESS still replaces it
        // through the case above.
        if (ReadAddress(value, false, &plain, &ok) && !m->hasMapped) {
            m->hasMapped = true;
            m->mapped = plain;
        }
        return ok;
    }
    case STUN_ATTR_XOR_RELAYED_ADDRESS:
        m->hasRelayed = ReadAddress(value, true, &m->relayed, &ok);
        return ok;
    case STUN_ATTR_XOR_PEER_ADDRESS:
        m->hasPeer = ReadAddress(value, true, &m->peer, &ok);
        return ok;
    case STUN_ATTR_ERROR_CODE:
        return ReadErrorCode(value, m);
    case STUN_ATTR_USERNAME:
        return ReadText(type, value, &m->username);
    case STUN_ATTR_REALM:
        return ReadText(type, value, &m->realm);
    case STUN_ATTR_NONCE:
        return ReadText(type, value, &m->nonce);
    case STUN_ATTR_SOFTWARE:
        return ReadText(type, value, &m->software);
    case STUN_ATTR_DATA:
        m->data = value;
        return true;
    case STUN_ATTR_LIFETIME:
        m->hasLifetime = ReadU32Value(value, &m->lifetime);
        return m->hasLifetime;
    case STUN_ATTR_CHANNEL_NUMBER:
        // The channel number is the top 16 bits of the value; the low 16 are ignored.
        m->hasChannel = ReadU32Value(value, &word);
        m->channel = static_cast<uint16_t>(word >> 16);
        return m->hasChannel;
    case STUN_ATTR_PRIORITY:
        m->hasPriority = ReadU32Value(value, &m->priority);
        return m->hasPriority;
    case STUN_ATTR_REQUESTED_TRANSPORT:
        return ReadU32Value(value, &word);
    case STUN_ATTR_USE_CANDIDATE:
        m->useCandidate = value.empty();
        return m->useCandidate;
    case STUN_ATTR_ICE_CONTROLLING:
    case STUN_ATTR_ICE_CONTROLLED:
        // A 64-bit tie-breaker, read big-endian; if both types appear, the later one decides which
        // flag is set.
        if (value.size() != 8)
            return false;
        m->iceControlling = type == STUN_ATTR_ICE_CONTROLLING;
        m->iceControlled = type == STUN_ATTR_ICE_CONTROLLED;
        m->iceTieBreaker = static_cast<uint64_t>(StunU32(value.data())) << 32 | StunU32(value.data() + 4);
        return true;
    case STUN_ATTR_MESSAGE_INTEGRITY:
        if (value.size() != STUN_INTEGRITY_BYTES)
            return false;
        m->hasIntegrity = true;
        m->integrityOffset = headerOffset;
        return true;
    default:
        // Only the first unknown type below 0x8000 is kept; types from 0x8000 up are skipped.
        if (type < 0x8000 && m->unknownRequired == 0 &&
            std::find(std::begin(KNOWN_REQUIRED), std::end(KNOWN_REQUIRED), type) == std::end(KNOWN_REQUIRED))
            m->unknownRequired = type;
        return true;
    }
}

}  // namespace

bool operator==(const StunAddress& a, const StunAddress& b)
{
    return a.ipv4 == b.ipv4 && a.port == b.port;
}

bool operator==(const StunTransactionId& a, const StunTransactionId& b)
{
    return a.bytes == b.bytes;
}

bool LooksLikeStun(std::span<const uint8_t> datagram)
{
    // ChannelData numbers 0x4000..0x4FFF set the top two bits to 01, so the first byte tells the
    // two apart.
    if (datagram.size() < STUN_HEADER_BYTES || (datagram[0] & 0xC0) != 0)
        return false;
    size_t length = StunU16(&datagram[2]);
    // The length counts all attributes with their padding, so it is a multiple of 4 and must equal
    // the rest of the datagram exactly.
    return length % 4 == 0 && length == datagram.size() - STUN_HEADER_BYTES &&
           StunU32(&datagram[4]) == STUN_MAGIC_COOKIE;
}

bool ParseStun(std::span<const uint8_t> datagram, StunMessage* out)
{
    if (!LooksLikeStun(datagram))
        return false;
    // Filled locally and copied to *out only at the end, so *out is untouched whenever false is
    // returned.
    StunMessage m;
    uint16_t type = StunU16(&datagram[0]);
    // The method bits sit around the class bits 4 and 8: type 0x0111 gives method 1, Binding, and
    // class 1 | 2 = 3, STUN_ERROR.
    m.method = static_cast<StunMethod>((type & 0x000F) | (type & 0x00E0) >> 1 | (type & 0x3E00) >> 2);
    m.cls = static_cast<StunClass>((type >> 4 & 1) | (type >> 7 & 2));
    std::memcpy(m.id.bytes.data(), &datagram[8], m.id.bytes.size());

    // Types met so far, for skipping repeats; the cap bounds this array.
    uint16_t seen[STUN_MAX_ATTRIBUTES];
    size_t count = 0;
    size_t offset = STUN_HEADER_BYTES;
    while (offset < datagram.size()) {
        // FINGERPRINT is the last attribute, when there is one.
        if (m.hasFingerprint || count == STUN_MAX_ATTRIBUTES || datagram.size() - offset < 4)
            return false;
        uint16_t attribute = StunU16(&datagram[offset]);
        size_t length = StunU16(&datagram[offset + 2]);
        size_t header = offset;
        offset += 4;
        // With length 5 the value takes 8 bytes, and the next attribute starts 12 bytes after this
        // header.
        if (StunPadded(length) > datagram.size() - offset)
            return false;
        std::span<const uint8_t> value = datagram.subspan(offset, length);
        offset += StunPadded(length);
        // A repeated type is framed and counted but not read.
        bool again = std::find(seen, seen + count, attribute) != seen + count;
        seen[count++] = attribute;
        if (attribute == STUN_ATTR_FINGERPRINT) {
            // The CRC covers everything before the FINGERPRINT header; the header's length already
            // counts FINGERPRINT, since LooksLikeStun made it match the datagram.
            if (length != 4 || StunU32(value.data()) != StunFingerprint(datagram.first(header)))
                return false;
            m.hasFingerprint = true;
        } else if (!again && !m.hasIntegrity && !ReadAttribute(attribute, value, header, &m)) {
            return false;
        }
        // After MESSAGE-INTEGRITY everything but FINGERPRINT is ignored.
    }
    *out = m;
    return true;
}

bool CheckIntegrity(std::span<const uint8_t> datagram, const StunMessage& m, std::span<const uint8_t> key)
{
    // These checks keep the reads below inside this datagram whatever offset m holds.
    size_t at = m.integrityOffset;
    if (!m.hasIntegrity || at < STUN_HEADER_BYTES || at > datagram.size() ||
        datagram.size() - at < 4 + STUN_INTEGRITY_BYTES)
        return false;
    // The length in the header as if the message ended with this attribute.
    uint8_t header[STUN_HEADER_BYTES];
    std::memcpy(header, datagram.data(), STUN_HEADER_BYTES);
    // The length is set as if the message ended after MESSAGE-INTEGRITY, leaving FINGERPRINT out:
    // at offset 28 it becomes 28 + 24 - 20 = 32.
    StunPutU16(header + 2, static_cast<uint16_t>(at + 4 + STUN_INTEGRITY_BYTES - STUN_HEADER_BYTES));
    uint8_t expected[STUN_INTEGRITY_BYTES];
    // Hashed as two parts, the rewritten header and then the body up to MESSAGE-INTEGRITY, so the
    // datagram itself is never modified.
    StunHmacSha1(key, header, datagram.subspan(STUN_HEADER_BYTES, at - STUN_HEADER_BYTES), expected);
    const uint8_t* given = datagram.data() + at + 4;
    // Every byte is compared, so the time taken does not depend on where the first difference
    // lies.
    uint8_t difference = 0;
    for (size_t i = 0; i < STUN_INTEGRITY_BYTES; ++i)
        difference |= static_cast<uint8_t>(expected[i] ^ given[i]);
    return difference == 0;
}

std::array<uint8_t, 16> TurnLongTermKey(std::string_view user, std::string_view realm, std::string_view password)
{
    MD5_CTX context;
    MD5Init(&context);
    auto add = [&context](std::string_view text) {
        MD5Update(&context, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    add(user);
    add(":");
    add(realm);
    add(":");
    add(password);
    std::array<uint8_t, 16> key;
    MD5Final(key.data(), &context);
    return key;
}

void StunHmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  uint8_t out[STUN_INTEGRITY_BYTES])
{
    // Keys longer than a block are replaced by their SHA-1 digest and shorter ones are copied; the
    // rest of the block stays zero.
    uint8_t block[SHA1_BLOCK] = {};
    if (key.size() > SHA1_BLOCK) {
        SHA1_CTX context;
        SHA1Init(&context);
        SHA1Update(&context, key.data(), key.size());
        SHA1Final(block, &context);
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    // Inner pass: block XOR 0x36, then both parts as if they were one buffer; the outer pass
    // hashes block XOR 0x5c and then the inner digest.
    uint8_t pad[SHA1_BLOCK];
    for (size_t i = 0; i < SHA1_BLOCK; ++i)
        pad[i] = block[i] ^ 0x36;
    uint8_t inner[SHA1_DIGEST_LENGTH];
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, pad, SHA1_BLOCK);
    SHA1Update(&context, first.data(), first.size());
    SHA1Update(&context, second.data(), second.size());
    SHA1Final(inner, &context);
    for (size_t i = 0; i < SHA1_BLOCK; ++i)
        pad[i] = block[i] ^ 0x5c;
    SHA1Init(&context);
    SHA1Update(&context, pad, SHA1_BLOCK);
    SHA1Update(&context, inner, sizeof inner);
    SHA1Final(out, &context);
}

uint32_t StunFingerprint(std::span<const uint8_t> bytes)
{
    // The first call yields crc32's starting value, which the second call continues from.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc) ^ FINGERPRINT_XOR;
}

bool ParseChannelData(std::span<const uint8_t> datagram, uint16_t* channel, std::span<const uint8_t>* payload)
{
    if (datagram.size() < TURN_CHANNEL_HEADER_BYTES)
        return false;
    uint16_t number = StunU16(datagram.data());
    size_t length = StunU16(datagram.data() + 2);
    size_t rest = datagram.size() - TURN_CHANNEL_HEADER_BYTES;
    // The length counts the payload only, so with length 5 a rest of either 5 or 8 bytes is taken.
    if (number < TURN_CHANNEL_FIRST || number > TURN_CHANNEL_LAST || (rest != length && rest != StunPadded(length)))
        return false;
    *channel = number;
    *payload = datagram.subspan(TURN_CHANNEL_HEADER_BYTES, length);
    return true;
}
