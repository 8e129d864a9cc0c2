// STUN and TURN messages (RFC 8489, RFC 8656) and TURN ChannelData: bounded
// reading of untrusted datagrams into views, and a builder over a fixed
// buffer. No sockets and no allocation: the clients above move the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

constexpr uint32_t STUN_MAGIC_COOKIE = 0x2112A442;
// A whole ENet datagram fits in a Send indication.
constexpr size_t STUN_MAX_MESSAGE = 1600;
constexpr size_t STUN_HEADER_BYTES = 20;
// More attributes than any message of ours or a server's needs.
constexpr size_t STUN_MAX_ATTRIBUTES = 64;
// The longest values the standard allows (in bytes; its limits in characters
// are tighter, and SASLprep or OpaqueString is left to whoever types the text).
constexpr size_t STUN_MAX_USERNAME = 512;
constexpr size_t STUN_MAX_TEXT = 762;  // REALM, NONCE, SOFTWARE, an error's reason
constexpr size_t STUN_INTEGRITY_BYTES = 20;
constexpr uint16_t TURN_CHANNEL_FIRST = 0x4000;
constexpr uint16_t TURN_CHANNEL_LAST = 0x4FFF;
constexpr size_t TURN_CHANNEL_HEADER_BYTES = 4;

enum StunMethod : uint16_t {
    STUN_BINDING = 0x001,
    TURN_ALLOCATE = 0x003,
    TURN_REFRESH = 0x004,
    TURN_SEND = 0x006,
    TURN_DATA = 0x007,
    TURN_CREATE_PERMISSION = 0x008,
    TURN_CHANNEL_BIND = 0x009,
};

enum StunClass : uint8_t { STUN_REQUEST, STUN_INDICATION, STUN_SUCCESS, STUN_ERROR };

// Attribute types; below 0x8000 a receiver must understand them.
constexpr uint16_t STUN_ATTR_MAPPED_ADDRESS = 0x0001;
constexpr uint16_t STUN_ATTR_USERNAME = 0x0006;
constexpr uint16_t STUN_ATTR_MESSAGE_INTEGRITY = 0x0008;
constexpr uint16_t STUN_ATTR_ERROR_CODE = 0x0009;
constexpr uint16_t STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A;
constexpr uint16_t STUN_ATTR_CHANNEL_NUMBER = 0x000C;
constexpr uint16_t STUN_ATTR_LIFETIME = 0x000D;
constexpr uint16_t STUN_ATTR_XOR_PEER_ADDRESS = 0x0012;
constexpr uint16_t STUN_ATTR_DATA = 0x0013;
constexpr uint16_t STUN_ATTR_REALM = 0x0014;
constexpr uint16_t STUN_ATTR_NONCE = 0x0015;
constexpr uint16_t STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016;
constexpr uint16_t STUN_ATTR_REQUESTED_ADDRESS_FAMILY = 0x0017;
constexpr uint16_t STUN_ATTR_EVEN_PORT = 0x0018;
constexpr uint16_t STUN_ATTR_REQUESTED_TRANSPORT = 0x0019;
constexpr uint16_t STUN_ATTR_DONT_FRAGMENT = 0x001A;
constexpr uint16_t STUN_ATTR_MESSAGE_INTEGRITY_SHA256 = 0x001C;
constexpr uint16_t STUN_ATTR_PASSWORD_ALGORITHM = 0x001D;
constexpr uint16_t STUN_ATTR_USERHASH = 0x001E;
constexpr uint16_t STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020;
constexpr uint16_t STUN_ATTR_RESERVATION_TOKEN = 0x0022;
constexpr uint16_t STUN_ATTR_PRIORITY = 0x0024;
constexpr uint16_t STUN_ATTR_USE_CANDIDATE = 0x0025;
constexpr uint16_t STUN_ATTR_SOFTWARE = 0x8022;
constexpr uint16_t STUN_ATTR_ALTERNATE_SERVER = 0x8023;
constexpr uint16_t STUN_ATTR_FINGERPRINT = 0x8028;
constexpr uint16_t STUN_ATTR_ICE_CONTROLLED = 0x8029;
constexpr uint16_t STUN_ATTR_ICE_CONTROLLING = 0x802A;

// REQUESTED-TRANSPORT's value for UDP (protocol 17 in the top byte).
constexpr uint32_t TURN_TRANSPORT_UDP = 17u << 24;

struct StunAddress {
    uint32_t ipv4 = 0;  // network byte order
    uint16_t port = 0;  // host order
};
bool operator==(const StunAddress& a, const StunAddress& b);

struct StunTransactionId {
    std::array<uint8_t, 12> bytes{};
};
bool operator==(const StunTransactionId& a, const StunTransactionId& b);

// A parsed message: views into the datagram it was parsed from, which must
// outlive it. Of an attribute given twice only the first counts.
struct StunMessage {
    StunMethod method = STUN_BINDING;
    StunClass cls = STUN_REQUEST;
    StunTransactionId id;
    bool hasMapped = false, hasRelayed = false, hasPeer = false;
    StunAddress mapped;  // XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS
    StunAddress relayed;
    StunAddress peer;
    int errorCode = 0;  // 0: none
    std::string_view errorReason;
    std::string_view realm, nonce, username, software;
    std::span<const uint8_t> data;
    bool hasLifetime = false;
    uint32_t lifetime = 0;
    bool hasChannel = false;
    uint16_t channel = 0;
    bool hasPriority = false;
    uint32_t priority = 0;
    bool useCandidate = false;
    bool iceControlling = false, iceControlled = false;
    uint64_t iceTieBreaker = 0;
    bool hasIntegrity = false;
    size_t integrityOffset = 0;  // of the MESSAGE-INTEGRITY attribute's header
    bool hasFingerprint = false;
    // First unknown comprehension-required attribute type, 0 none.
    uint16_t unknownRequired = 0;
};

// Cheap first look: top two bits 0, the cookie, and a length that is a
// multiple of 4 and exactly the rest of the datagram.
bool LooksLikeStun(std::span<const uint8_t> datagram);
// False for anything malformed; a FINGERPRINT, when present, must be right.
// MESSAGE-INTEGRITY is only located here: see CheckIntegrity.
bool ParseStun(std::span<const uint8_t> datagram, StunMessage* out);
// HMAC-SHA1 over the message up to its MESSAGE-INTEGRITY, compared in
// constant time. The key is the password for short-term credentials, or
// TurnLongTermKey.
bool CheckIntegrity(std::span<const uint8_t> datagram, const StunMessage& m, std::span<const uint8_t> key);
// MD5(user ":" realm ":" password).
std::array<uint8_t, 16> TurnLongTermKey(std::string_view user, std::string_view realm, std::string_view password);

// A message written into a buffer of its own. Ok() is false once something
// did not fit or was out of range, and Bytes() is empty from then on.
class StunBuilder {
public:
    StunBuilder(StunMethod method, StunClass cls, const StunTransactionId& id);
    void AddXorAddress(uint16_t type, StunAddress address);
    void AddString(uint16_t type, std::string_view value);  // USERNAME, REALM, NONCE, SOFTWARE
    void AddU32(uint16_t type, uint32_t value);  // LIFETIME, REQUESTED-TRANSPORT, CHANNEL-NUMBER, PRIORITY
    void AddBytes(uint16_t type, std::span<const uint8_t> value);  // DATA
    void AddErrorCode(int code, std::string_view reason);  // 300..699
    void AddIntegrity(std::span<const uint8_t> key);
    void AddFingerprint();
    bool Ok() const { return ok_; }
    std::span<const uint8_t> Bytes() const;

private:
    uint8_t* Attribute(uint16_t type, size_t length);
    void SetLength(size_t bodyBytes);

    std::array<uint8_t, STUN_MAX_MESSAGE> buffer_;
    size_t size_ = STUN_HEADER_BYTES;
    bool ok_ = true;
    // Nothing but FINGERPRINT may follow MESSAGE-INTEGRITY, nothing FINGERPRINT.
    bool integrityAdded_ = false, fingerprintAdded_ = false;
};

// TURN ChannelData: channel 0x4000..0x4FFF, length, payload; the padding to
// a multiple of 4 is optional over UDP, so both forms are taken. The payload
// is a view into the datagram.
bool ParseChannelData(std::span<const uint8_t> datagram, uint16_t* channel, std::span<const uint8_t>* payload);
// Written unpadded; 0 when the channel is out of range or it does not fit.
size_t WriteChannelData(uint16_t channel, std::span<const uint8_t> payload, std::span<uint8_t> out);
