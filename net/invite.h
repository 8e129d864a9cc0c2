// Invite codes: the short text two players pass through a chat so that their
// games can find each other across home routers. Each code holds one side's
// candidate addresses and the secret its connectivity checks carry; the
// friend's game answers with a code of its own.
//
// A code reads "VK-" and then Crockford base32 in groups of five:
//   byte 0         format (high 4 bits) | role (bit 3) | candidate count (low 3 bits)
//   bytes 1-2      protocol version, big-endian
//   bytes 3-6      expiry, Unix seconds, big-endian
//   bytes 7-14     token
//   then           the kinds, 2 bits each from the high bits down, 4 to a byte
//   then           each candidate: IPv4 (4 bytes, network order), port (big-endian)
//   last 4 bytes   CRC-32 of everything before it, little-endian
// CRC-32 finds every change within 32 bits in a row, so every mistyped
// character and every pair of neighbours swapped is caught, never guessed.
// Two candidates take 52 characters, 65 with the prefix and dashes.
//
// Reading is pure: no sockets, no clock (the time is passed in), no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class CandidateKind : uint8_t { Host = 0, ServerReflexive = 1, Relayed = 2 };

struct InviteCandidate {
    CandidateKind kind = CandidateKind::Host;
    uint32_t ipv4 = 0;  // network byte order
    uint16_t port = 0;  // host order
    friend bool operator==(const InviteCandidate&, const InviteCandidate&) = default;
};

constexpr size_t INVITE_MAX_CANDIDATES = 6;
// Longer pasted text is refused before it is decoded.
constexpr size_t INVITE_MAX_TEXT = 200;
// A code is good for 10 minutes.
constexpr uint32_t INVITE_LIFETIME_S = 600;
// How far ahead of ours the friend's clock may run before its codes are refused.
constexpr uint32_t INVITE_CLOCK_SKEW_S = 60;

enum class InviteRole : uint8_t { Invite = 0, Answer = 1 };

struct Invite {
    uint16_t protocol = 0;  // NET_PROTOCOL_VERSION of the game that made it (net/protocol.h)
    InviteRole role = InviteRole::Invite;
    uint32_t expiresAt = 0;          // Unix time, seconds
    std::array<uint8_t, 8> token{};  // this side's secret for the connectivity checks (random)
    std::array<InviteCandidate, INVITE_MAX_CANDIDATES> candidates{};
    size_t count = 0;
    // Decoding leaves the unused candidates as they start, so whole invites compare.
    friend bool operator==(const Invite&, const Invite&) = default;
};

// Writes the invite as it is (only its first INVITE_MAX_CANDIDATES candidates):
// whoever gathers the candidates leaves out duplicates and unusable addresses,
// which the friend's game would refuse.
std::string EncodeInvite(const Invite& invite);

enum class InviteError {
    None,
    Empty,
    TooLong,
    BadCharacter,
    BadLength,
    BadChecksum,
    UnknownFormat,
    OtherVersion,
    Expired,
    NoCandidates,
    BadCandidate,
    WrongRole,
};

// Whitespace, dashes, the "VK" prefix (or its absence), letter case, and I, L
// for 1 and O for 0 are forgiven; anything else is checked. Refused: a code of
// another format, protocol version or role; one expired or expiring more than
// the lifetime plus the clock skew after `nowUnixSeconds`; no candidates; a
// candidate of an unknown kind, on port 0, on 0.0.0.0/8, multicast or 240/4
// (with the broadcast address), on loopback unless it is a host candidate (two
// games on one machine), or an address and port given twice. `out` is written
// only when the code is good (None).
InviteError DecodeInvite(std::string_view text, uint64_t nowUnixSeconds, InviteRole expected, Invite* out);

// One short English sentence for the player.
const char* InviteErrorText(InviteError error);
