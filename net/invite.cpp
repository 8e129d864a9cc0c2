/*
 * Turns an Invite into a short code that can be typed, and back. Encoding packs a head byte
 * (format, role, count), the protocol, the expiry and the token, then two-bit candidate kinds and
 * six bytes per candidate, and appends a CRC-32. It then writes the bytes five bits to a symbol,
 * in dash-separated groups of five after the prefix. Decoding reads the text leniently, rebuilds
 * the bytes and rejects, in this order, bad length, unknown format, bad checksum, other protocol,
 * wrong role, expiry and unreachable or repeated candidates; InviteErrorText gives each result
 * words for the player.
 */
#include "net/invite.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "net/protocol.h"

namespace {

// The format number's symbol leads every code ("VK-2…" or "VK-3…"); formats
// up to 12 never start with the V of the prefix, so the prefix may be left out.
constexpr uint8_t INVITE_FORMAT = 1;
// Head byte: format in the high four bits, this role bit, candidate count in the low three bits.
constexpr uint8_t HEAD_ANSWER = 0x08;
constexpr uint8_t HEAD_COUNT = 0x07;
constexpr char PREFIX[] = "VK-";
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t GROUP = 5;

// Head byte, two protocol bytes, four expiry bytes, then the token up to byte 15.
constexpr size_t HEADER_BYTES = 15;
constexpr size_t KINDS_PER_BYTE = 4;
constexpr size_t CANDIDATE_BYTES = 6;
constexpr size_t CHECK_BYTES = 4;
// All that the longest text accepted can hold.
constexpr size_t MAX_BYTES = INVITE_MAX_TEXT * 5 / 8;

constexpr size_t KindBytes(size_t count)
{
    return (count + KINDS_PER_BYTE - 1) / KINDS_PER_BYTE;
}

// Two candidates give 15 + 1 + 12 + 4 = 32 bytes.
constexpr size_t CodeBytes(size_t count)
{
    return HEADER_BYTES + KindBytes(count) + CANDIDATE_BYTES * count + CHECK_BYTES;
}

// For 32 bytes: 52 symbols, plus 3 for the prefix and 10 dashes, makes 65 characters.
constexpr size_t CodeText(size_t bytes)
{
    size_t symbols = (bytes * 8 + 4) / 5;
    return sizeof PREFIX - 1 + symbols + (symbols - 1) / GROUP;
}

static_assert(INVITE_MAX_CANDIDATES <= HEAD_COUNT);
static_assert(CodeText(CodeBytes(INVITE_MAX_CANDIDATES)) <= INVITE_MAX_TEXT, "our own codes must be readable");

constexpr int8_t INVALID = -1;
constexpr int8_t SKIP = -2;

// Maps each character to its five-bit value, letters in either case; whitespace and dashes are
// skipped, and anything else is invalid.
constexpr std::array<int8_t, 256> MakeSymbols()
{
    std::array<int8_t, 256> table{};
    table.fill(INVALID);
    for (int8_t value = 0; value < 32; ++value) {
        char c = ALPHABET[value];
        table[static_cast<unsigned char>(c)] = value;
        if (c >= 'A' && c <= 'Z')
            table[static_cast<unsigned char>(c - 'A' + 'a')] = value;
    }
    // The letters a reader takes for digits.
    for (char c : {'O', 'o'})
        table[static_cast<unsigned char>(c)] = 0;
    for (char c : {'I', 'i', 'L', 'l'})
        table[static_cast<unsigned char>(c)] = 1;
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f', '-'})
        table[static_cast<unsigned char>(c)] = SKIP;
    return table;
}

constexpr std::array<int8_t, 256> SYMBOLS = MakeSymbols();
constexpr uint8_t SYMBOL_V = 27;
constexpr uint8_t SYMBOL_K = 19;
static_assert(ALPHABET[SYMBOL_V] == 'V' && ALPHABET[SYMBOL_K] == 'K');

uint32_t Checksum(const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(crc32(0L, nullptr, 0), data, static_cast<uInt>(size)));
}

uint16_t ReadBig16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t ReadBig32(const uint8_t* at)
{
    return static_cast<uint32_t>(ReadBig16(at)) << 16 | ReadBig16(at + 2);
}

uint32_t ReadLittle32(const uint8_t* at)
{
    // The CRC's four bytes, lowest first, as EncodeInvite writes them.
    return static_cast<uint32_t>(at[3]) << 24 | at[2] << 16 | at[1] << 8 | at[0];
}

// Whether a friend's game could ever reach this candidate.
bool Reachable(const InviteCandidate& candidate)
{
    // The address is read as its bytes in memory, the order in which the code carries them.
    uint8_t octets[4];
    std::memcpy(octets, &candidate.ipv4, sizeof octets);
    // Rejects port 0, first octet 0, and 224 and above (multicast and reserved); 127 is allowed
    // only for a Host candidate.
    if (candidate.port == 0 || octets[0] == 0 || octets[0] >= 224)
        return false;
    return octets[0] != 127 || candidate.kind == CandidateKind::Host;
}

// The kinds and candidates of a code whose checksum holds.
InviteError ReadCandidates(const uint8_t* at, Invite* invite)
{
    const uint8_t* kinds = at;
    const uint8_t* next = at + KindBytes(invite->count);
    // Reads every kind slot in the kind bytes, past count too: with five candidates there are
    // eight slots, and slots 5 to 7 must be zero, so each code has only one accepted spelling.
    for (size_t i = 0; i < KindBytes(invite->count) * KINDS_PER_BYTE; ++i) {
        // Candidate 0 sits in bits 7 and 6 of its byte, candidate 3 in bits 1 and 0.
        uint8_t kind = kinds[i / KINDS_PER_BYTE] >> (6 - 2 * (i % KINDS_PER_BYTE)) & 3;
        if (i >= invite->count) {
            if (kind != 0)
                return InviteError::BadCandidate;
            continue;
        }
        if (kind > static_cast<uint8_t>(CandidateKind::Relayed))
            return InviteError::BadCandidate;
        InviteCandidate& candidate = invite->candidates[i];
        candidate.kind = static_cast<CandidateKind>(kind);
        std::memcpy(&candidate.ipv4, next, sizeof candidate.ipv4);
        candidate.port = ReadBig16(next + 4);
        next += CANDIDATE_BYTES;
        if (!Reachable(candidate))
            return InviteError::BadCandidate;
        // A second candidate with the same address and port is refused, not dropped.
        for (size_t j = 0; j < i; ++j)
            if (invite->candidates[j].ipv4 == candidate.ipv4 && invite->candidates[j].port == candidate.port)
                return InviteError::BadCandidate;
    }
    return InviteError::None;
}

}  // namespace

std::string EncodeInvite(const Invite& invite)
{
    // Candidates beyond INVITE_MAX_CANDIDATES are left out of the code.
    size_t count = std::min(invite.count, INVITE_MAX_CANDIDATES);
    // Zeroed, because the kinds below are OR-ed into place.
    std::array<uint8_t, MAX_BYTES> bytes{};
    size_t size = 0;
    // Writes value big-endian in the given number of bytes.
    auto put = [&](uint32_t value, int octets) {
        for (int shift = 8 * (octets - 1); shift >= 0; shift -= 8)
            bytes[size++] = static_cast<uint8_t>(value >> shift);
    };
    put(INVITE_FORMAT << 4 | (invite.role == InviteRole::Answer ? HEAD_ANSWER : 0) | count, 1);
    put(invite.protocol, 2);
    put(invite.expiresAt, 4);
    for (uint8_t octet : invite.token)
        put(octet, 1);
    for (size_t i = 0; i < count; ++i) {
        unsigned kind = static_cast<uint8_t>(invite.candidates[i].kind) & 3;
        bytes[size + i / KINDS_PER_BYTE] |= static_cast<uint8_t>(kind << (6 - 2 * (i % KINDS_PER_BYTE)));
    }
    size += KindBytes(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&bytes[size], &invite.candidates[i].ipv4, sizeof invite.candidates[i].ipv4);
        size += sizeof invite.candidates[i].ipv4;
        put(invite.candidates[i].port, 2);
    }
    uint32_t check = Checksum(bytes.data(), size);
    // Little-endian, as the CRC is reflected: then a change anywhere in the
    // code, the checksum's own bytes included, is a change the CRC sees whole.
    for (size_t octet = 0; octet < CHECK_BYTES; ++octet)
        put(check >> 8 * octet, 1);

    std::string text = PREFIX;
    size_t symbols = 0;
    // A dash goes before every fifth symbol after the first, giving groups of five.
    auto emit = [&](uint32_t value) {
        if (symbols > 0 && symbols % GROUP == 0)
            text += '-';
        text += ALPHABET[value & 31];
        ++symbols;
    };
    uint32_t held = 0;
    int bits = 0;
    // held keeps only the bits not yet written, fewer than five after each byte, so shifting in
    // the next byte cannot overflow.
    for (size_t i = 0; i < size; ++i) {
        held = held << 8 | bytes[i];
        for (bits += 8; bits >= 5; bits -= 5)
            emit(held >> (bits - 5));
        held &= (1u << bits) - 1;
    }
    // The last bits are padded with zeros on the right: 32 bytes are 256 bits, 51 whole symbols
    // plus one bit that becomes a 52nd symbol.
    if (bits > 0)
        emit(held << (5 - bits));
    return text;
}

InviteError DecodeInvite(std::string_view text, uint64_t nowUnixSeconds, InviteRole expected, Invite* out)
{
    // Checked first, because symbols holds at most INVITE_MAX_TEXT entries.
    if (text.size() > INVITE_MAX_TEXT)
        return InviteError::TooLong;
    std::array<uint8_t, INVITE_MAX_TEXT> symbols;
    size_t count = 0;
    for (char c : text) {
        int8_t symbol = SYMBOLS[static_cast<unsigned char>(c)];
        if (symbol == INVALID)
            return InviteError::BadCharacter;
        if (symbol != SKIP)
            symbols[count++] = static_cast<uint8_t>(symbol);
    }
    // A leading V K (from "VK-", or with the dash left out) is the prefix and is skipped.
    size_t first = count >= 2 && symbols[0] == SYMBOL_V && symbols[1] == SYMBOL_K ? 2 : 0;
    if (first == count)
        return InviteError::Empty;
    // Only lengths that some whole number of bytes encodes to.
    if ((count - first) * 5 % 8 >= 5)
        return InviteError::BadLength;

    std::array<uint8_t, MAX_BYTES> bytes;
    size_t size = 0;
    uint32_t held = 0;
    int bits = 0;
    for (size_t i = first; i < count; ++i) {
        held = held << 5 | symbols[i];
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes[size++] = static_cast<uint8_t>(held >> bits);
            held &= (1u << bits) - 1;
        }
    }
    if (size == 0)
        return InviteError::BadLength;
    // The format says how the rest reads, its checksum included.
    if (bytes[0] >> 4 != INVITE_FORMAT)
        return InviteError::UnknownFormat;
    Invite invite;
    invite.count = bytes[0] & HEAD_COUNT;
    // The size must match the count exactly: a count of 2 requires exactly 32 bytes.
    if (invite.count > INVITE_MAX_CANDIDATES || size != CodeBytes(invite.count))
        return InviteError::BadLength;
    // The bits of the last symbol past the last byte are zero in every code
    // written; anything else there is a typo.
    if (held != 0 || Checksum(bytes.data(), size - CHECK_BYTES) != ReadLittle32(&bytes[size - CHECK_BYTES]))
        return InviteError::BadChecksum;

    // Read only after the checksum holds, so a typo is never reported as another version.
    invite.protocol = ReadBig16(&bytes[1]);
    if (invite.protocol != NET_PROTOCOL_VERSION)
        return InviteError::OtherVersion;
    invite.role = bytes[0] & HEAD_ANSWER ? InviteRole::Answer : InviteRole::Invite;
    if (invite.role != expected)
        return InviteError::WrongRole;
    invite.expiresAt = ReadBig32(&bytes[3]);
    uint64_t latest = nowUnixSeconds + INVITE_LIFETIME_S + INVITE_CLOCK_SKEW_S;
    // Accepts only an expiry after now and no further ahead than one lifetime plus the allowed
    // clock skew.
    if (invite.expiresAt <= nowUnixSeconds || invite.expiresAt > latest)
        return InviteError::Expired;
    std::memcpy(invite.token.data(), &bytes[7], invite.token.size());
    // Checked after the checksum, so only a well-formed code with no candidates gets this error.
    if (invite.count == 0)
        return InviteError::NoCandidates;
    if (InviteError error = ReadCandidates(&bytes[HEADER_BYTES], &invite); error != InviteError::None)
        return error;
    *out = invite;
    return InviteError::None;
}

const char* InviteErrorText(InviteError error)
{
    switch (error) {
    case InviteError::None:
        return "The code is good.";
    case InviteError::Empty:
        return "Paste the code your friend sent you.";
    case InviteError::TooLong:
        return "This is too long for a code: paste only the code your friend sent you.";
    case InviteError::BadCharacter:
        return "This code has a stray character: copy it again from your friend's message.";
    case InviteError::BadLength:
        return "This code is cut short or too long: copy the whole code again.";
    case InviteError::BadChecksum:
        return "This code has a typo: copy it again from your friend's message.";
    case InviteError::UnknownFormat:
        return "This is not a VOLTARINK code, or it comes from a newer game.";
    case InviteError::OtherVersion:
        return "Your friend's game is a different version: both need the same VOLTARINK.";
    case InviteError::Expired:
        return "This code has expired, or a clock is off: ask your friend for a new one.";
    case InviteError::NoCandidates:
        return "This code holds no address to reach your friend at: ask for a new one.";
    case InviteError::BadCandidate:
        return "This code holds an address nobody can reach: ask for a new one.";
    case InviteError::WrongRole:
        return "This is your own code: paste the code your friend sent you.";
    }
    // Reached only for a value outside the enumerators above.
    return "This code cannot be read.";
}
