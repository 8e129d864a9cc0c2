// STUN messages: the published test vectors read, check and build again;
// malformed datagrams are refused; the builder keeps to its limits; TURN
// ChannelData both ways.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "net/stun.h"
#include "stun_support.h"

namespace {

// RFC 5769's vectors.
const Bytes SAMPLE_REQUEST = Hex(
    "00010058 2112a442 b7e7a701 bc34d686 fa87dfae 80220010 5354554e 20746573 7420636c 69656e74"
    "00240004 6e0001ff 80290008 932ff9b1 51263b36 00060009 6576746a 3a683676 59202020"
    "00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2 80280004 e57a3bcf");
// The vectors are kept byte for byte, padding included, so BuilderWritesTheVectorsAgain can point
// at the exact bytes where its own output differs.
const Bytes SAMPLE_IPV4_RESPONSE = Hex(
    "0101003c 2112a442 b7e7a701 bc34d686 fa87dfae 8022000b 74657374 20766563 746f7220"
    "00200008 0001a147 e112a643 00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7 80280004 c07d4c96");
const Bytes SAMPLE_IPV6_RESPONSE = Hex(
    "01010048 2112a442 b7e7a701 bc34d686 fa87dfae 8022000b 74657374 20766563 746f7220"
    "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"
    "00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c");
const Bytes SAMPLE_LONG_TERM_REQUEST = Hex(
    "00010060 2112a442 78ad3433 c6ad72c0 29da412e 00060012 e3839ee3 8388e383 aae38383 e382afe3 82b90000"
    "0015001c 662f2f34 39396b39 35346436 4f4c3334 6f4c3946 53547679 36347341"
    "0014000b 6578616d 706c652e 6f726700 00080014 f6702465 6dd64a3e 02b8e071 2e85c9a2 8ca89666");
constexpr std::string_view SHORT_TERM_PASSWORD = "VOgYmcXo6WrTqBz/QlBxDz";
// The user name of the long-term vector, and its password after SASLprep.
constexpr std::string_view MATRIX_USER = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";
constexpr std::string_view MATRIX_PASSWORD = "TheMatrIX";

// The transaction id is the 12 bytes after the 2-byte type, the 2-byte length and the 4-byte
// cookie. The message must therefore be at least 20 bytes long.
StunTransactionId IdOf(const Bytes& message)
{
    StunTransactionId id;
    std::copy(message.begin() + 8, message.begin() + 20, id.bytes.begin());
    return id;
}

// EXPECT rather than ASSERT: on a parse failure the test goes on with a default message, and the
// later field checks fail and show what is missing.
StunMessage Parsed(const Bytes& bytes)
{
    StunMessage m;
    EXPECT_TRUE(ParseStun(bytes, &m));
    return m;
}

TEST(StunVectorTest, SampleRequestReadsAndChecks)
{
    StunMessage m = Parsed(SAMPLE_REQUEST);
    EXPECT_EQ(m.method, STUN_BINDING);
    EXPECT_EQ(m.cls, STUN_REQUEST);
    EXPECT_EQ(m.username, "evtj:h6vY");
    EXPECT_EQ(m.software, "STUN test client");
    EXPECT_TRUE(m.hasPriority);
    EXPECT_EQ(m.priority, 0x6e0001ffu);
    EXPECT_TRUE(m.iceControlled);
    EXPECT_EQ(m.iceTieBreaker, 0x932ff9b151263b36u);
    EXPECT_TRUE(m.hasFingerprint);
    EXPECT_EQ(m.unknownRequired, 0);
    EXPECT_TRUE(CheckIntegrity(SAMPLE_REQUEST, m, Text(SHORT_TERM_PASSWORD)));
    // This key differs from the right one only in its last character, so the check must depend on
    // every byte of the key.
    EXPECT_FALSE(CheckIntegrity(SAMPLE_REQUEST, m, Text("VOkJxbRl1RmTxUk/WvJxBu")));
}

TEST(StunVectorTest, ResponsesGiveTheMappedAddressOnlyForIpv4)
{
    StunMessage v4 = Parsed(SAMPLE_IPV4_RESPONSE);
    EXPECT_EQ(v4.cls, STUN_SUCCESS);
    EXPECT_TRUE(v4.hasMapped);
    EXPECT_EQ(Shown(v4.mapped), "192.0.2.1:32853");
    EXPECT_EQ(v4.software, "test vector");
    EXPECT_TRUE(CheckIntegrity(SAMPLE_IPV4_RESPONSE, v4, Text(SHORT_TERM_PASSWORD)));

    StunMessage v6 = Parsed(SAMPLE_IPV6_RESPONSE);
    // No mapped address is given for the IPv6 answer, yet its integrity is still checked over the
    // whole message.
    EXPECT_FALSE(v6.hasMapped);
    EXPECT_TRUE(CheckIntegrity(SAMPLE_IPV6_RESPONSE, v6, Text(SHORT_TERM_PASSWORD)));
}

TEST(StunVectorTest, LongTermRequestChecksWithTheDerivedKey)
{
    StunMessage m = Parsed(SAMPLE_LONG_TERM_REQUEST);
    EXPECT_EQ(m.username, MATRIX_USER);
    EXPECT_EQ(m.realm, "example.org");
    EXPECT_EQ(m.nonce, "f//499k954d6OL34oL9FSTvy64sA");
    EXPECT_FALSE(m.hasFingerprint);
    auto right = TurnLongTermKey(MATRIX_USER, "example.org", MATRIX_PASSWORD);
    // This password differs from the right one only in letter case, so the derived key must not
    // fold case.
    auto wrong = TurnLongTermKey(MATRIX_USER, "example.org", "TheMatrix");
    EXPECT_TRUE(CheckIntegrity(SAMPLE_LONG_TERM_REQUEST, m, right));
    EXPECT_FALSE(CheckIntegrity(SAMPLE_LONG_TERM_REQUEST, m, wrong));
}

// Without its FINGERPRINT (and the length cut to match) the sample request's
// MESSAGE-INTEGRITY still holds, so a change to a byte it covers shows.
TEST(StunVectorTest, IntegrityCoversTheBytesBeforeIt)
{
    // The last 8 bytes are the FINGERPRINT's 4-byte header and 4-byte value. Only the low length
    // byte needs lowering by 8, since the header length is small enough not to borrow from the
    // high byte.
    Bytes plain(SAMPLE_REQUEST.begin(), SAMPLE_REQUEST.end() - 8);
    plain[3] -= 8;
    StunMessage m = Parsed(plain);
    EXPECT_TRUE(CheckIntegrity(plain, m, Text(SHORT_TERM_PASSWORD)));
    plain[64] ^= 1;  // in USERNAME
    // The message is parsed again because CheckIntegrity takes both the raw bytes and the parsed
    // message.
    m = Parsed(plain);
    EXPECT_FALSE(CheckIntegrity(plain, m, Text(SHORT_TERM_PASSWORD)));
}

// The vector is held by pointer so that a row can be told apart by its address when choosing the
// key to check with.
struct Rebuilt {
    const char* name;
    const Bytes* vector;
    std::function<void(StunBuilder&)> build;
    // Byte ranges the builder cannot match: the vector pads with spaces where
    // the builder pads with zeros, and the hashes cover that padding.
    std::vector<std::pair<size_t, size_t>> skip;
};

TEST(StunVectorTest, BuilderWritesTheVectorsAgain)
{
    const Rebuilt rows[] = {
        {"sample request", &SAMPLE_REQUEST,
         [](StunBuilder& b) {
             b.AddString(STUN_ATTR_SOFTWARE, "STUN test client");
             b.AddU32(STUN_ATTR_PRIORITY, 0x6e0001ff);
             b.AddBytes(STUN_ATTR_ICE_CONTROLLED, Hex("932ff9b1 51263b36"));
             b.AddString(STUN_ATTR_USERNAME, "evtj:h6vY");
             b.AddIntegrity(Text(SHORT_TERM_PASSWORD));
             b.AddFingerprint();
         },
         {{73, 76}, {80, 100}, {104, 108}}},
        {"IPv4 response", &SAMPLE_IPV4_RESPONSE,
         [](StunBuilder& b) {
             b.AddString(STUN_ATTR_SOFTWARE, "test vector");
             b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, Address("192.0.2.1", 32853));
             b.AddIntegrity(Text(SHORT_TERM_PASSWORD));
             b.AddFingerprint();
         },
         {{35, 36}, {52, 72}, {76, 80}}},
        {"long-term request", &SAMPLE_LONG_TERM_REQUEST,
         [](StunBuilder& b) {
             b.AddString(STUN_ATTR_USERNAME, MATRIX_USER);
             b.AddString(STUN_ATTR_NONCE, "f//499k954d6OL34oL9FSTvy64sA");
             b.AddString(STUN_ATTR_REALM, "example.org");
             b.AddIntegrity(TurnLongTermKey(MATRIX_USER, "example.org", MATRIX_PASSWORD));
         },
         {}},
    };
    for (const Rebuilt& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes& vector = *row.vector;
        StunMessage original = Parsed(vector);
        // The builder starts from the vector's own method, class and transaction id, so any
        // difference comes from the attributes alone.
        StunBuilder b(original.method, original.cls, IdOf(vector));
        row.build(b);
        ASSERT_TRUE(b.Ok());
        Bytes built = Copy(b.Bytes());
        // The sizes must match before the byte loop, or indexing the vector could run past its
        // end. That is why this is an ASSERT.
        ASSERT_EQ(built.size(), vector.size());
        for (size_t i = 0; i < built.size(); ++i) {
            bool skipped = false;
            // Each skip range is half-open: a byte is skipped when from <= i < to.
            for (auto [from, to] : row.skip)
                skipped = skipped || (i >= from && i < to);
            if (!skipped) {
                EXPECT_EQ(built[i], vector[i]) << "byte " << i;
            }
        }
        // Where the bytes differ, the builder's own hashes still hold.
        StunMessage again = Parsed(built);
        EXPECT_EQ(again.hasFingerprint, original.hasFingerprint);
        std::span<const uint8_t> key = Text(SHORT_TERM_PASSWORD);
        auto longTerm = TurnLongTermKey(MATRIX_USER, "example.org", MATRIX_PASSWORD);
        // Only the long-term row uses the derived key; the other two rows were built with the
        // short-term password.
        if (row.vector == &SAMPLE_LONG_TERM_REQUEST)
            key = longTerm;
        EXPECT_TRUE(CheckIntegrity(built, again, key));
    }
}

// A valid message to spoil: a Binding success with an address, a LIFETIME
// and a FINGERPRINT.
Bytes Good()
{
    // The default transaction id is enough here, because the parse tests never compare ids.
    StunBuilder b(STUN_BINDING, STUN_SUCCESS, {});
    b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, Address("198.51.100.7", 4000));
    b.AddU32(STUN_ATTR_LIFETIME, 600);
    // The header is 20 bytes, and an IPv4 XOR address takes 4 + 8 bytes. Byte 23 is therefore the
    // low length byte of the first attribute, and byte 30 lies inside that address, so the "bad
    // fingerprint" row really changes covered bytes.
    b.AddFingerprint();
    return Copy(b.Bytes());
}

// Raw attributes after a header whose length counts them.
Bytes WithAttributes(const Bytes& attributes)
{
    // Bytes 2 and 3 of the header are overwritten with the attribute bytes' length, big-endian, so
    // that only the attributes themselves can make the datagram malformed.
    Bytes out = Hex("0101 0000 2112a442 000102030405060708090a0b");
    out[2] = static_cast<uint8_t>(attributes.size() >> 8);
    out[3] = static_cast<uint8_t>(attributes.size());
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
}

// Each attribute string is decoded afresh and appended; 64 copies of a 4-byte attribute come to
// 256 bytes.
Bytes Repeated(const char* attribute, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i) {
        Bytes one = Hex(attribute);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The value is filled with 'x' and padded to a multiple of 4. For example, a length of 513 gives 4
// + 516 = 520 bytes.
Bytes TextAttribute(uint16_t type, size_t length)
{
    Bytes out = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length)};
    out.resize(4 + (length + 3) / 4 * 4, 'x');
    return out;
}

// A datagram and whether it is taken: malformed ones are refused, the
// largest that the limits allow are taken.
struct ParseCase {
    bool taken;
    const char* name;
    std::function<Bytes()> make;
};

// Each limit is shown from both sides: 64 attributes are taken and 65 refused, USERNAME 512 is
// taken and 513 refused, and REALM 762 is taken and 763 refused.
TEST(StunParseTest, RefusesMalformedDatagramsAndTakesTheLimits)
{
    const ParseCase rows[] = {
        {false, "empty", [] { return Bytes{}; }},
        {false, "truncated header", [] { Bytes b = Good(); b.resize(19); return b; }},
        {false, "bad cookie", [] { Bytes b = Good(); b[5] ^= 1; return b; }},
        {false, "top bits set", [] { Bytes b = Good(); b[0] |= 0x40; return b; }},
        {false, "length past the end", [] { Bytes b = Good(); b[3] += 4; return b; }},
        {false, "length short of the end", [] { Bytes b = Good(); b.insert(b.end(), 4, 0); return b; }},
        {false, "length not a multiple of 4", [] { Bytes b = Good(); b[3] -= 2; b.resize(b.size() - 2); return b; }},
        {false, "attribute length past the end", [] { Bytes b = Good(); b[23] = 0x40; return b; }},
        {false, "bad fingerprint", [] { Bytes b = Good(); b[30] ^= 1; return b; }},
        {false, "attribute after the fingerprint", [] {
             Bytes b = Good();
             // The header length grows by 4 to cover the zero-length attribute appended after the
             // FINGERPRINT. Only the order of attributes is then wrong.
             b[3] += 4;
             b.insert(b.end(), {0x80, 0x22, 0x00, 0x00});
             return b;
         }},
        {false, "65 attributes", [] { return WithAttributes(Repeated("80220000", 65)); }},
        {false, "wrong address family", [] { return WithAttributes(Hex("00200008 0003a147 e112a643")); }},
        {false, "IPv4 address of 12 bytes", [] { return WithAttributes(Hex("0020000c 0001a147 e112a643 00000000")); }},
        {false, "IPv6 of 16 bytes", [] { return WithAttributes(Hex("00200010 0002a147 e112a643 0000000000000000")); }},
        {false, "address of 2 bytes", [] { return WithAttributes(Hex("00010002 00010000")); }},
        {false, "integrity of 16 bytes", [] { Bytes a = Hex("00080010"); a.resize(20); return WithAttributes(a); }},
        {false, "fingerprint of 8 bytes", [] { return WithAttributes(Hex("80280008 00000000 00000000")); }},
        {false, "error class 7", [] { return WithAttributes(Hex("00090004 00000701")); }},
        {false, "error number 100", [] { return WithAttributes(Hex("00090004 00000464")); }},
        {false, "error code of 2 bytes", [] { return WithAttributes(Hex("00090002 04000000")); }},
        {false, "lifetime of 8 bytes", [] { return WithAttributes(Hex("000d0008 00000000 00000258")); }},
        {false, "USERNAME of 513 bytes", [] { return WithAttributes(TextAttribute(STUN_ATTR_USERNAME, 513)); }},
        {false, "REALM of 763 bytes", [] { return WithAttributes(TextAttribute(STUN_ATTR_REALM, 763)); }},
        {false, "NONCE of 763 bytes", [] { return WithAttributes(TextAttribute(STUN_ATTR_NONCE, 763)); }},
        {true, "64 attributes", [] { return WithAttributes(Repeated("80220000", 64)); }},
        {true, "USERNAME of 512 bytes", [] { return WithAttributes(TextAttribute(STUN_ATTR_USERNAME, 512)); }},
        {true, "REALM of 762 bytes", [] { return WithAttributes(TextAttribute(STUN_ATTR_REALM, 762)); }},
    };
    for (const ParseCase& row : rows) {
        Bytes bytes = row.make();
        StunMessage m;
        // Every row gets a fresh message, so a refused row cannot leave fields behind for the
        // next.
        EXPECT_EQ(ParseStun(bytes, &m), row.taken) << row.name;
    }
}

TEST(StunParseTest, FirstOfTwiceAndUnknownRequiredAttributes)
{
    // MAPPED-ADDRESS, then XOR-MAPPED-ADDRESS (preferred), a second
    // XOR-MAPPED-ADDRESS (ignored), an optional and a required unknown type.
    Bytes bytes = WithAttributes(Hex("00010008 00010fa0 c0000201  00200008 0001a147 e112a643"
                                     "00200008 00012f3e e112a644  80ff0000  00300000  00310000"));
    StunMessage m = Parsed(bytes);
    // XOR-MAPPED-ADDRESS wins even though MAPPED-ADDRESS comes first, and the second
    // XOR-MAPPED-ADDRESS does not overwrite the first.
    EXPECT_EQ(Shown(m.mapped), "192.0.2.1:32853");
    // Both 0x0030 and 0x0031 are unknown and required. The field holds the first one seen, while
    // the optional 0x80ff is not recorded.
    EXPECT_EQ(m.unknownRequired, 0x0030);
    // A plain MAPPED-ADDRESS alone is taken.
    m = Parsed(WithAttributes(Hex("00010008 00010fa0 c0000201")));
    EXPECT_EQ(Shown(m.mapped), "192.0.2.1:4000");
}

TEST(StunBuilderTest, FieldsReadBack)
{
    StunTransactionId id;
    // Only the last byte of the id is set, so a read-back that drops or shifts any byte would fail
    // the comparison.
    id.bytes[11] = 7;
    StunBuilder b(TURN_CHANNEL_BIND, STUN_ERROR, id);
    b.AddErrorCode(438, "Stale Nonce");
    b.AddString(STUN_ATTR_REALM, "test");
    b.AddString(STUN_ATTR_NONCE, "abcdef");
    // The channel number sits in the top 16 bits of the 32-bit value, so 0x40050000 reads back as
    // 0x4005.
    b.AddU32(STUN_ATTR_CHANNEL_NUMBER, 0x40050000);
    // The ports 65535 and 1 test the extremes of the XOR encoding.
    b.AddXorAddress(STUN_ATTR_XOR_PEER_ADDRESS, Address("10.1.2.3", 65535));
    b.AddXorAddress(STUN_ATTR_XOR_RELAYED_ADDRESS, Address("203.0.113.9", 1));
    b.AddBytes(STUN_ATTR_DATA, Hex("0102030405"));
    b.AddIntegrity(Text("key"));
    b.AddFingerprint();
    ASSERT_TRUE(b.Ok());
    Bytes bytes = Copy(b.Bytes());
    StunMessage m = Parsed(bytes);
    EXPECT_EQ(m.method, TURN_CHANNEL_BIND);
    EXPECT_EQ(m.cls, STUN_ERROR);
    EXPECT_TRUE(m.id == id);
    EXPECT_EQ(m.errorCode, 438);
    EXPECT_EQ(m.errorReason, "Stale Nonce");
    EXPECT_EQ(m.realm, "test");
    EXPECT_EQ(m.nonce, "abcdef");
    EXPECT_EQ(m.channel, 0x4005);
    EXPECT_EQ(Shown(m.peer), "10.1.2.3:65535");
    EXPECT_EQ(Shown(m.relayed), "203.0.113.9:1");
    EXPECT_EQ(Copy(m.data), Hex("0102030405"));
    EXPECT_TRUE(CheckIntegrity(bytes, m, Text("key")));
    EXPECT_FALSE(CheckIntegrity(bytes, m, Text("kez")));
}

TEST(StunBuilderTest, RefusesWhatDoesNotFitOrBreaksTheOrder)
{
    const std::pair<const char*, std::function<void(StunBuilder&)>> rows[] = {
        {"DATA larger than the buffer", [](StunBuilder& b) { b.AddBytes(STUN_ATTR_DATA, Bytes(STUN_MAX_MESSAGE)); }},
        {"USERNAME of 513 bytes", [](StunBuilder& b) { b.AddString(STUN_ATTR_USERNAME, std::string(513, 'u')); }},
        {"NONCE of 763 bytes", [](StunBuilder& b) { b.AddString(STUN_ATTR_NONCE, std::string(763, 'n')); }},
        {"error code 700", [](StunBuilder& b) { b.AddErrorCode(700, ""); }},
        {"an attribute after MESSAGE-INTEGRITY", [](StunBuilder& b) {
             b.AddIntegrity(Text("k"));
             b.AddU32(STUN_ATTR_LIFETIME, 1);
         }},
        {"an attribute after FINGERPRINT", [](StunBuilder& b) {
             b.AddFingerprint();
             b.AddFingerprint();
         }},
    };
    for (const auto& [name, add] : rows) {
        StunBuilder b(STUN_BINDING, STUN_REQUEST, {});
        // An attribute is already present before the bad one, so the empty Bytes() shows that a
        // refusal throws away everything written so far.
        b.AddU32(STUN_ATTR_PRIORITY, 1);
        add(b);
        EXPECT_FALSE(b.Ok()) << name;
        EXPECT_TRUE(b.Bytes().empty()) << name;
        // Once refused, nothing more is taken.
        b.AddU32(STUN_ATTR_PRIORITY, 2);
        EXPECT_FALSE(b.Ok()) << name;
    }
    // The largest DATA that fits, exactly.
    StunBuilder full(TURN_SEND, STUN_INDICATION, {});
    // The buffer is filled exactly: the header plus a 4-byte attribute header plus the DATA value
    // add up to STUN_MAX_MESSAGE.
    full.AddBytes(STUN_ATTR_DATA, Bytes(STUN_MAX_MESSAGE - STUN_HEADER_BYTES - 4));
    EXPECT_TRUE(full.Ok());
    EXPECT_EQ(full.Bytes().size(), STUN_MAX_MESSAGE);
    StunMessage m;
    EXPECT_TRUE(ParseStun(full.Bytes(), &m));
}

TEST(ChannelDataTest, ReadsPaddedAndUnpaddedAndRefusesTheRest)
{
    const std::pair<const char*, Bytes> good[] = {
        {"unpadded", Hex("4001 0005 0102030405")},
        {"padded", Hex("4001 0005 0102030405 000000")},
        {"empty", Hex("4fff 0000")},
    };
    for (const auto& [name, bytes] : good) {
        uint16_t channel = 0;
        std::span<const uint8_t> payload;
        ASSERT_TRUE(ParseChannelData(bytes, &channel, &payload)) << name;
        // The payload is the declared length only: five bytes in the padded case too, with the
        // padding left out.
        EXPECT_EQ(Copy(payload), Bytes(bytes.begin() + 4, bytes.begin() + 4 + bytes[3])) << name;
        // The channel is the first two bytes, big-endian.
        EXPECT_EQ(channel, bytes[0] << 8 | bytes[1]) << name;
    }
    const std::pair<const char*, Bytes> bad[] = {
        {"header cut", Hex("4001 00")},
        {"channel below the range", Hex("3fff 0001 01")},
        {"channel above the range", Hex("5000 0001 01")},
        {"length past the end", Hex("4001 0006 0102030405")},
        {"more than the padding", Hex("4001 0005 0102030405 00000000")},
        {"a STUN message", SAMPLE_REQUEST},
    };
    for (const auto& [name, bytes] : bad) {
        uint16_t channel = 0;
        std::span<const uint8_t> payload;
        EXPECT_FALSE(ParseChannelData(bytes, &channel, &payload)) << name;
    }
}

TEST(ChannelDataTest, WritesWithinItsBuffer)
{
    Bytes payload = Hex("0a0b0c");
    uint8_t out[7];
    // The frame is 4 header bytes plus a 3-byte payload, which is 7 bytes with no padding written.
    // A 6-byte buffer, or a channel outside the range, yields 0.
    ASSERT_EQ(WriteChannelData(0x4002, payload, out), 7u);
    EXPECT_EQ(Bytes(out, out + 7), Hex("4002 0003 0a0b0c"));
    EXPECT_EQ(WriteChannelData(0x4002, payload, std::span<uint8_t>(out, 6)), 0u);
    EXPECT_EQ(WriteChannelData(0x3fff, payload, out), 0u);
    EXPECT_EQ(WriteChannelData(0x5000, payload, out), 0u);
}

}  // namespace
