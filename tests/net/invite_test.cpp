// Invite codes: what one game writes the other reads back whole; what a
// player's paste may add or confuse is forgiven; everything else is refused
// with the error that tells the player what to do.
#include <arpa/inet.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "net/invite.h"
#include "net/protocol.h"

namespace {

// A fixed reader clock in Unix seconds, passed to every decode so no result depends on when the
// test runs.
constexpr uint64_t NOW = 1'700'000'000;
// Crockford's base32.
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The expiry every fixture writes; it is narrowed to uint32_t, so NOW plus the lifetime must stay
// below 2^32.
constexpr uint32_t GOOD_UNTIL = NOW + INVITE_LIFETIME_S;

// Packs the octets with a as the most significant and converts to network order, so the address
// lies a.b.c.d in memory on any host: Ip(192, 168, 1, 20) stores the bytes 192, 168, 1, 20.
uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return htonl(static_cast<uint32_t>(a) << 24 | b << 16 | c << 8 | d);
}

constexpr CandidateKind HOST = CandidateKind::Host;
constexpr CandidateKind REFLEXIVE = CandidateKind::ServerReflexive;
constexpr CandidateKind RELAYED = CandidateKind::Relayed;

// The token depends only on tokenSeed: byte i is seed*(i+1)+i mod 256, so seed 3 gives 3, 7, 11
// and so on. Candidates are copied in order and count advances with each, so callers must pass no
// more than the candidates array holds.
Invite Make(InviteRole role, std::vector<InviteCandidate> candidates, uint8_t tokenSeed = 3)
{
    Invite invite;
    invite.protocol = NET_PROTOCOL_VERSION;
    invite.role = role;
    invite.expiresAt = GOOD_UNTIL;
    for (size_t i = 0; i < invite.token.size(); ++i)
        invite.token[i] = static_cast<uint8_t>(tokenSeed * (i + 1) + i);
    for (const InviteCandidate& candidate : candidates)
        invite.candidates[invite.count++] = candidate;
    return invite;
}

// A host behind a home router: its own address, what STUN saw, a relay.
Invite Typical()
{
    // Three candidates, one of each kind; the refusal test overwrites candidates[1] and grows a
    // copy of this invite from count 3.
    return Make(InviteRole::Invite, {{HOST, Ip(192, 168, 1, 20), 47310},
                                     {REFLEXIVE, Ip(203, 0, 113, 7), 61022},
                                     {RELAYED, Ip(198, 51, 100, 9), 3478}});
}

// Defaults match Typical and NOW; when out is null the decoded invite lands in a local and is
// dropped, for tests that check only the error.
InviteError Decode(std::string_view text, InviteRole expected = InviteRole::Invite, uint64_t now = NOW,
                   Invite* out = nullptr)
{
    Invite scratch;
    return DecodeInvite(text, now, expected, out ? out : &scratch);
}

// The bytes of one of our codes, checksum left off, to make a code that only
// another writer could: the same bytes changed, and sealed with a good checksum.
std::vector<uint8_t> Unsealed(std::string_view code)
{
    // Reverses the base32: after the three characters of the VK- prefix, and skipping dashes, each
    // symbol shifts 5 bits into held, and whenever 8 or more are held the top 8 leave as a byte;
    // bits left at the end are padding and dropped. Symbols Z then Z (31, 31) hold 10 bits, emit
    // 255 and keep 2.
    std::vector<uint8_t> bytes;
    uint32_t held = 0;
    int bits = 0;
    for (char c : code.substr(3)) {
        if (c == '-')
            continue;
        held = held << 5 | static_cast<uint32_t>(std::string_view(ALPHABET).find(c));
        if ((bits += 5) >= 8)
            bytes.push_back(static_cast<uint8_t>(held >> (bits -= 8)));
    }
    // The last four bytes are the checksum; what remains is what Sealed expects.
    bytes.resize(bytes.size() - 4);
    return bytes;
}

std::string Sealed(std::vector<uint8_t> bytes)
{
    // CRC-32 of the bytes, appended least significant byte first; the refusal test reseals
    // unchanged bytes to check this matches the game's own seal.
    uLong check = crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
    for (int octet = 0; octet < 4; ++octet)
        bytes.push_back(static_cast<uint8_t>(check >> 8 * octet));
    // No dash after the prefix and no groups: the pastes test shows the decoder takes both.
    std::string code = "VK";
    uint32_t held = 0;
    int bits = 0;
    // Each byte adds 8 bits and whole 5-bit symbols are taken from the top; held may overflow, but
    // at most its low 12 bits are ever read.
    for (uint8_t byte : bytes)
        for (held = held << 8 | byte, bits += 8; bits >= 5; bits -= 5)
            code += ALPHABET[held >> (bits - 5) & 31];
    // A final partial symbol is padded with zero bits on the right: a lone byte 0xFF gives symbol
    // 31, then its last 3 bits 111 shifted left 2 give 28, W.
    if (bits > 0)
        code += ALPHABET[held << (5 - bits) & 31];
    return code;
}

TEST(InviteCode, EveryInviteReadsBackWhole)
{
    // The extremes: ports 1 and 65535, token seeds 0x00 and 0xFF, each kind in first place, and
    // one to six candidates.
    std::vector<Invite> invites = {
        Make(InviteRole::Invite, {{HOST, Ip(10, 0, 0, 2), 1}}),
        Make(InviteRole::Answer, {{REFLEXIVE, Ip(1, 0, 0, 0), 65535}}, 0xFF),
        Make(InviteRole::Invite, {{RELAYED, Ip(223, 255, 255, 255), 3478}}, 0x00),
        // Two games on one machine.
        Make(InviteRole::Answer, {{HOST, Ip(127, 0, 0, 1), 47310}, {HOST, Ip(127, 0, 0, 1), 47311}}),
        Typical(),
        Make(InviteRole::Answer, {{RELAYED, Ip(100, 64, 0, 1), 49152},
                                  {RELAYED, Ip(100, 64, 0, 1), 49153},
                                  {REFLEXIVE, Ip(126, 255, 255, 255), 2},
                                  {HOST, Ip(172, 16, 0, 1), 47310}}),
        // Five and six candidates take a second byte of kinds.
        Make(InviteRole::Invite, {{HOST, Ip(192, 168, 0, 2), 5000},
                                  {HOST, Ip(10, 1, 2, 3), 5000},
                                  {REFLEXIVE, Ip(203, 0, 113, 1), 5000},
                                  {REFLEXIVE, Ip(203, 0, 113, 1), 5001},
                                  {RELAYED, Ip(198, 51, 100, 1), 5002}}),
        Make(InviteRole::Answer, {{RELAYED, Ip(198, 51, 100, 1), 40000},
                                  {REFLEXIVE, Ip(203, 0, 113, 1), 40001},
                                  {HOST, Ip(192, 168, 7, 7), 40002},
                                  {RELAYED, Ip(198, 51, 100, 2), 40003},
                                  {REFLEXIVE, Ip(203, 0, 113, 2), 40004},
                                  {HOST, Ip(169, 254, 1, 1), 40005}}, 0xC3),
    };
    // Distinct invites must give distinct codes.
    std::set<std::string> codes;
    for (const Invite& invite : invites) {
        std::string code = EncodeInvite(invite);
        SCOPED_TRACE(code);
        EXPECT_LE(code.size(), INVITE_MAX_TEXT);
        // rfind from position 0 is a starts-with check.
        ASSERT_EQ(code.rfind("VK-", 0), 0u);
        // Groups of five symbols of the alphabet.
        size_t group = 0;
        for (char c : code.substr(3)) {
            if (c == '-') {
                EXPECT_EQ(group, 5u);
                group = 0;
                continue;
            }
            ++group;
            EXPECT_NE(std::string_view(ALPHABET).find(c), std::string_view::npos) << c;
        }
        // The group after the last dash holds one to five symbols.
        EXPECT_GE(group, 1u);
        EXPECT_LE(group, 5u);
        Invite read;
        ASSERT_EQ(Decode(code, invite.role, NOW, &read), InviteError::None);
        EXPECT_EQ(read, invite);
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), invites.size());
}

TEST(InviteCode, GoodFromNowUntilItsExpiryWithinTheClockSkew)
{
    std::string code = EncodeInvite(Typical());
    struct {
        int64_t before;  // seconds between the reader's clock and the expiry
        InviteError error;
    } rows[] = {
        {1, InviteError::None},
        {INVITE_LIFETIME_S, InviteError::None},
        {INVITE_LIFETIME_S + INVITE_CLOCK_SKEW_S, InviteError::None},
        {INVITE_LIFETIME_S + INVITE_CLOCK_SKEW_S + 1, InviteError::Expired},
        {0, InviteError::Expired},
        {-1, InviteError::Expired},
        {-int64_t{1} << 31, InviteError::Expired},
        {int64_t{GOOD_UNTIL}, InviteError::Expired},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        // The reader's clock is the expiry minus before: before 0 puts it on the expiry itself,
        // which is already refused, before GOOD_UNTIL puts it at 0, and an expiry more than
        // lifetime plus skew ahead of the clock is refused as written by a clock running ahead.
        EXPECT_EQ(Decode(code, InviteRole::Invite, static_cast<uint64_t>(GOOD_UNTIL - row.before)), row.error);
    }
}

TEST(InviteCode, ForgivesWhatAPasteAddsOrConfuses)
{
    Invite invite = Typical();
    std::string code = EncodeInvite(invite);
    // The confusions below need symbols to confuse.
    ASSERT_NE(code.find('0'), std::string::npos) << code;
    ASSERT_NE(code.find('1'), std::string::npos) << code;
    // Every `from` in the code as `to`.
    auto replaced = [](char from, const char* to, std::string text) {
        std::string out;
        for (char c : text)
            out += c == from ? std::string(to) : std::string(1, c);
        return out;
    };
    std::string lower = code;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string broken;
    // Inserts CRLF before every character at an index of 6 mod 7, so line breaks fall inside
    // groups as well as between them.
    for (size_t i = 0; i < code.size(); ++i)
        broken += (i % 7 == 6 ? "\r\n" : "") + std::string(1, code[i]);
    // bare keeps VK but loses every dash; bare.substr(2) below loses the prefix too.
    std::string bare = replaced('-', "", code);
    // The last paste pads to exactly INVITE_MAX_TEXT, one short of the TooLong refusal.
    std::vector<std::string> pastes = {
        lower,
        replaced('-', " ", code),
        replaced('-', "\t", code),
        broken,
        bare,
        bare.substr(2),
        "  \n" + code + " \n\n",
        "vk" + code.substr(2),
        "VK " + code.substr(3),
        "VK--" + code.substr(3),
        code.substr(3),
        replaced('0', "O", replaced('1', "I", code)),
        replaced('0', "o", replaced('1', "l", code)),
        replaced('1', "L", code),
        code + std::string(INVITE_MAX_TEXT - code.size(), ' '),
    };
    for (const std::string& paste : pastes) {
        SCOPED_TRACE(paste);
        Invite read;
        ASSERT_EQ(Decode(paste, invite.role, NOW, &read), InviteError::None);
        EXPECT_EQ(read, invite);
    }
}

TEST(InviteCode, RefusesWithTheErrorThatSaysWhy)
{
    std::string code = EncodeInvite(Typical());
    auto with = [](auto change) {
        Invite invite = Typical();
        change(invite);
        return EncodeInvite(invite);
    };
    auto candidate = [&](CandidateKind kind, uint32_t ip, uint16_t port) {
        return with([&](Invite& invite) { invite.candidates[1] = {kind, ip, port}; });
    };
    std::string typo = code;
    // Swaps one alphabet symbol for another, so the text stays well formed and only the checksum
    // can catch it.
    typo[16] = typo[16] == 'X' ? 'Y' : 'X';
    std::string swapped = code;
    // The swap must change the text or the row would test nothing.
    ASSERT_NE(swapped[9], swapped[10]);
    std::swap(swapped[9], swapped[10]);
    // The last symbol's low bit lies past the last byte (the fixture's bytes
    // do not fill whole symbols): a code with it set is no code anyone wrote.
    size_t symbols = std::count_if(code.begin() + 3, code.end(), [](char c) { return c != '-'; });
    ASSERT_NE(symbols * 5 % 8, 0u);
    std::string pad = code;
    pad.back() = ALPHABET[(std::string_view(ALPHABET).find(pad.back()) ^ 1)];
    Invite six = Typical();
    // Fills every slot from 3 to INVITE_MAX_CANDIDATES - 1 with distinct host candidates on port
    // 9, so six holds a full list with no duplicates.
    for (six.count = 3; six.count < INVITE_MAX_CANDIDATES; ++six.count)
        six.candidates[six.count] = {HOST, Ip(10, 0, 0, static_cast<uint8_t>(six.count)), 9};
    auto otherWriter = [](std::string_view code, auto change) {
        std::vector<uint8_t> bytes = Unsealed(code);
        change(bytes);
        return Sealed(bytes);
    };
    // Resealing the unchanged bytes must decode, so any refusal in an otherWriter row comes from
    // its change and not from Sealed or Unsealed.
    ASSERT_EQ(Decode(otherWriter(code, [](auto&) {})), InviteError::None);
    std::string otherFormat = code;
    // Replaces the first symbol after the prefix, which the format rows treat as the format.
    otherFormat[3] = '4';
    struct Row {
        const char* what;
        std::string text;
        InviteError error;
        // The role the reader waits for; most rows expect an invite.
        InviteRole expected = InviteRole::Invite;
    };
    std::vector<Row> rows = {
        {"nothing", "", InviteError::Empty},
        {"blanks and dashes", " \t-\n- ", InviteError::Empty},
        {"the prefix alone", "VK-", InviteError::Empty},
        {"one over the limit", code + std::string(INVITE_MAX_TEXT + 1 - code.size(), ' '), InviteError::TooLong},
        {"words around the code", "here: " + code, InviteError::BadCharacter},
        {"a U", code.substr(0, 8) + "U" + code.substr(9), InviteError::BadCharacter},
        {"a NUL", code.substr(0, 8) + std::string(1, '\0') + code.substr(9), InviteError::BadCharacter},
        {"a non-breaking space", code.substr(0, 8) + "\xC2\xA0" + code.substr(8), InviteError::BadCharacter},
        {"a colon after the prefix", "VK:" + code.substr(3), InviteError::BadCharacter},
        {"the last symbol lost", code.substr(0, code.size() - 1), InviteError::BadLength},
        {"one symbol more", code + "0", InviteError::BadLength},
        {"a whole group more", code + "-00000", InviteError::BadLength},
        {"a group lost", code.substr(0, 9) + code.substr(15), InviteError::BadLength},
        {"one symbol", "VK-2", InviteError::BadLength},
        {"a typo", typo, InviteError::BadChecksum},
        {"neighbours swapped", swapped, InviteError::BadChecksum},
        {"bits past the end", pad, InviteError::BadChecksum},
        {"format 2", otherFormat, InviteError::UnknownFormat},
        {"format 0", "VK-0" + code.substr(4), InviteError::UnknownFormat},
        {"a newer protocol", with([](Invite& i) { i.protocol = NET_PROTOCOL_VERSION + 1; }), InviteError::OtherVersion},
        {"protocol 0", with([](Invite& i) { i.protocol = 0; }), InviteError::OtherVersion},
        {"expired", with([](Invite& i) { i.expiresAt = NOW; }), InviteError::Expired},
        {"from a clock far ahead", with([](Invite& i) { i.expiresAt += INVITE_CLOCK_SKEW_S + 1; }),
         InviteError::Expired},
        {"no candidates", with([](Invite& i) { i.count = 0; }), InviteError::NoCandidates},
        {"kind 3", candidate(static_cast<CandidateKind>(3), Ip(203, 0, 113, 7), 61022), InviteError::BadCandidate},
        {"port 0", candidate(REFLEXIVE, Ip(203, 0, 113, 7), 0), InviteError::BadCandidate},
        {"0.0.0.0", candidate(HOST, Ip(0, 0, 0, 0), 47310), InviteError::BadCandidate},
        {"0.1.2.3", candidate(HOST, Ip(0, 1, 2, 3), 47310), InviteError::BadCandidate},
        {"loopback seen by STUN", candidate(REFLEXIVE, Ip(127, 0, 0, 1), 47310), InviteError::BadCandidate},
        {"a relay on loopback", candidate(RELAYED, Ip(127, 9, 9, 9), 3478), InviteError::BadCandidate},
        {"multicast", candidate(HOST, Ip(224, 0, 0, 1), 47310), InviteError::BadCandidate},
        {"the top of multicast", candidate(HOST, Ip(239, 255, 255, 255), 47310), InviteError::BadCandidate},
        {"240/4", candidate(REFLEXIVE, Ip(240, 0, 0, 1), 47310), InviteError::BadCandidate},
        {"broadcast", candidate(HOST, Ip(255, 255, 255, 255), 47310), InviteError::BadCandidate},
        {"one address and port twice, kinds apart",
         candidate(REFLEXIVE, Ip(192, 168, 1, 20), 47310), InviteError::BadCandidate},
        {"the last of six twice", with([&](Invite& i) {
             i = six;
             // A copy of the first candidate in the last slot, so the duplicate check must compare
             // across the whole list.
             i.candidates[5] = i.candidates[0];
         }),
         InviteError::BadCandidate},
        {"kinds past the last candidate", otherWriter(code, [](auto& bytes) { bytes[15] |= 1; }),
         InviteError::BadCandidate},
        {"seven candidates", otherWriter(EncodeInvite(six), [](auto& bytes) {
             // Changes the first byte and adds six bytes, together one candidate beyond the limit;
             // the row expects it refused by length.
             bytes[0] |= 7;
             bytes.insert(bytes.end(), {10, 0, 0, 99, 0, 9});
         }),
         InviteError::BadLength},
        {"my own invite", code, InviteError::WrongRole, InviteRole::Answer},
        {"my own answer", with([](Invite& i) { i.role = InviteRole::Answer; }), InviteError::WrongRole},
    };
    std::set<InviteError> seen;
    std::set<std::string> texts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // out starts as a one-candidate copy of Typical, so a refusal that writes even part of an
        // invite makes it differ.
        Invite untouched = Typical();
        untouched.count = 1;
        Invite out = untouched;
        EXPECT_EQ(Decode(row.text, row.expected, NOW, &out), row.error) << row.text;
        EXPECT_EQ(out, untouched) << "written on a refusal";
        seen.insert(row.error);
        texts.insert(InviteErrorText(row.error));
    }
    // Compares with WrongRole's numeric value, so it counts on None being 0 and the errors after
    // it running consecutively up to WrongRole.
    EXPECT_EQ(seen.size(), static_cast<size_t>(InviteError::WrongRole)) << "an error no row reaches";
    EXPECT_EQ(texts.size(), seen.size()) << "two errors tell the player the same";
}

TEST(InviteCode, EveryMistypedOrSwappedSymbolIsCaught)
{
    Invite invite = Typical();
    std::string code = EncodeInvite(invite);
    // Every position takes all 256 byte values; a text that still decodes, as a forgiven confusion
    // such as o for 0 may, must decode to the same invite.
    for (size_t at = 0; at < code.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string text = code;
            text[at] = static_cast<char>(c);
            Invite read;
            InviteError error = Decode(text, invite.role, NOW, &read);
            if (error == InviteError::None) {
                EXPECT_EQ(read, invite) << "at " << at << ": " << text;
            }
        }
        // Swapping two equal characters changes nothing, so those pairs are skipped.
        if (at + 1 < code.size() && code[at] != code[at + 1]) {
            std::string text = code;
            std::swap(text[at], text[at + 1]);
            InviteError error = Decode(text, invite.role);
            // Only a dash and its neighbour trade places harmlessly.
            if (code[at] != '-' && code[at + 1] != '-') {
                EXPECT_NE(error, InviteError::None) << text;
            }
        }
    }
}

TEST(InviteCode, EveryCutShortCodeIsRefused)
{
    // Two invites of different lengths; every proper prefix, from the empty string up, must fail.
    for (const Invite& invite : {Typical(), Make(InviteRole::Answer, {{HOST, Ip(10, 0, 0, 2), 1}})}) {
        std::string code = EncodeInvite(invite);
        for (size_t size = 0; size < code.size(); ++size)
            EXPECT_NE(Decode(code.substr(0, size), invite.role), InviteError::None) << code.substr(0, size);
    }
}

TEST(InviteCode, AHugePasteIsRefusedUnread)
{
    // Memory nobody may read: the decoder must refuse from the size alone.
    constexpr size_t SIZE = 10'000;
    // Rounds 10'000 up to whole 4096-byte pages, 12'288, the length given to both mmap and munmap.
    size_t mapped = (SIZE + 4095) / 4096 * 4096;
    void* memory = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_EQ(Decode(std::string_view(static_cast<const char*>(memory), SIZE)), InviteError::TooLong);
    munmap(memory, mapped);
}

}  // namespace
