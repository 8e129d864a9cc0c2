// Packets: what is written reads back, and anything that is not exactly one
// well-formed packet is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "net/link.h"
#include "net/name_lookup.h"
#include "net/protocol.h"

namespace {

// A fixed packet with three records and a checksum; `MalformedPacketsAreRefused` spoils it byte by
// byte, so its byte layout comment there depends on exactly these values.
InputPacket SomeInputs()
{
    InputPacket input = {};
    input.ack = 41;
    input.firstFrame = 30;
    input.count = 3;
    input.inputs[0] = {FI_UP | FI_SPACE, 0, 0};
    input.inputs[1] = {FI_MOUSE_LEFT, 300, 200};
    input.inputs[2] = {FI_STICK_DOWN | FI_PAD_BUTTON1, 0, 0};
    input.hasChecksum = true;
    input.checksumFrame = 30;
    input.checksum = 0xDEADBEEF;
    return input;
}

// Runs a writer that takes only a buffer and keeps the bytes it reports; the buffer is
// `NET_MAX_PACKET` long, so the writer must not report more.
std::vector<uint8_t> Bytes(size_t (*write)(uint8_t*))
{
    uint8_t out[NET_MAX_PACKET];
    return {out, out + write(out)};
}

// Tag bits of a record: both ways of giving the cursor at once.
constexpr uint8_t TAG_BOTH_CURSORS = 0x01 | 0x02 | 0x04;

// The same as `Bytes` for `WriteInput`, which also needs the packet it writes.
std::vector<uint8_t> InputBytes(const InputPacket& input)
{
    uint8_t out[NET_MAX_PACKET];
    return {out, out + WriteInput(input, out)};
}

TEST(ProtocolTest, PacketsReadBack)
{
    HelloPacket hello = {NET_PROTOCOL_VERSION, "0.1.0", 0x1234};
    uint8_t out[NET_MAX_PACKET];
    Packet packet;
    // The span is the buffer up to the length `WriteHello` returned, so a parse that wanted more
    // or fewer bytes would fail here.
    ASSERT_TRUE(ParsePacket({out, WriteHello(hello, out)}, &packet));
    EXPECT_EQ(packet.type, PACKET_HELLO);
    EXPECT_STREQ(packet.hello.gameVersion, "0.1.0");
    EXPECT_EQ(packet.hello.build, 0x1234u);

    std::vector<uint8_t> bytes = InputBytes(SomeInputs());
    ASSERT_TRUE(ParsePacket(bytes, &packet));
    EXPECT_EQ(packet.type, PACKET_INPUT);
    EXPECT_EQ(packet.input.ack, 41u);
    EXPECT_EQ(packet.input.count, 3);
    EXPECT_EQ(packet.input.inputs[1], (FrameInput{FI_MOUSE_LEFT, 300, 200}));
    EXPECT_EQ(packet.input.inputs[2], (FrameInput{FI_STICK_DOWN | FI_PAD_BUTTON1, 0, 0}));
    EXPECT_EQ(packet.input.checksum, 0xDEADBEEFu);

    // A start packet has no fields, so only its type can be checked.
    ASSERT_TRUE(ParsePacket(Bytes(WriteStart), &packet));
    EXPECT_EQ(packet.type, PACKET_START);
}

// Runs of records as a player makes them read back record for record: keys
// held, a paddle dragged in small and large moves, the button let go and
// taken again, and runs longer than one tag holds.
TEST(ProtocolTest, RecordRunsReadBack)
{
    struct Case {
        const char* what;
        std::vector<FrameInput> records;
    };
    // Both runs repeat one record `NET_MAX_INPUTS` times: the case where unchanged frames share a
    // byte; `drag` moves the cursor by +3 and -5 each frame, the small-move case.
    std::vector<FrameInput> idle(NET_MAX_INPUTS, FrameInput{});
    std::vector<FrameInput> held(NET_MAX_INPUTS, FrameInput{FI_UP | FI_SPACE, 0, 0});
    std::vector<FrameInput> drag;
    for (int i = 0; i < NET_MAX_INPUTS; ++i)
        drag.push_back({FI_MOUSE_LEFT, static_cast<uint16_t>(100 + i * 3), static_cast<uint16_t>(200 - i * 5)});
    std::vector<Case> cases = {
        {"idle", idle},
        {"held keys", held},
        {"a drag", drag},
        {"a drag with jumps across the whole range",
         {{FI_MOUSE_LEFT, 0, 0}, {FI_MOUSE_LEFT, 65535, 0}, {FI_MOUSE_LEFT, 65535, 65535}, {FI_MOUSE_LEFT, 127, 65407},
          {FI_MOUSE_LEFT, 0, 65535}}},
        {"the button let go and taken again",
         {{FI_MOUSE_LEFT, 50, 60}, {0, 0, 0}, {FI_MOUSE_LEFT, 50, 60}, {FI_MOUSE_LEFT | FI_UP, 50, 60},
          {FI_MOUSE_LEFT | FI_UP, 49, 61}, {FI_MOUSE_LEFT, 0, 0}}},
        {"every input at once", {{FI_ALL, 1, 2}, {FI_ALL & ~FI_MOUSE_LEFT, 0, 0}, {FI_ALL, 1, 2}}},
        {"no record", {}},
    };
    for (const Case& c : cases) {
        InputPacket input = {};
        // 0x7FFFFFFF is the largest 31-bit number, the top of what the parser takes (see "a frame
        // past 31 bits"); `firstFrame` sits `NET_MAX_INPUTS` below it so the last record's frame
        // stays within it.
        input.ack = 0x7FFFFFFF;
        input.firstFrame = 0x7FFFFFFF - NET_MAX_INPUTS;
        input.count = static_cast<uint8_t>(c.records.size());
        std::copy(c.records.begin(), c.records.end(), input.inputs);
        std::vector<uint8_t> bytes = InputBytes(input);
        Packet packet;
        ASSERT_TRUE(ParsePacket(bytes, &packet)) << c.what;
        EXPECT_EQ(packet.input.ack, input.ack) << c.what;
        EXPECT_EQ(packet.input.firstFrame, input.firstFrame) << c.what;
        // An assert, so the loop below never reads records the parser did not fill.
        ASSERT_EQ(packet.input.count, input.count) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(packet.input.inputs[i], c.records[i]) << c.what << " record " << i;
    }
    // What is sent about 60 times a second stays small: unchanged frames
    // share a byte, a dragged cursor's frame costs three.
    InputPacket quiet = {};
    // Every record is zero, with no checksum and ack 0, so the whole packet is the header plus
    // runs of one unchanged record.
    quiet.firstFrame = 1;
    quiet.count = NET_MAX_INPUTS;
    EXPECT_LE(InputBytes(quiet).size(), 10u);
    InputPacket dragging = quiet;
    std::copy(drag.begin(), drag.end(), dragging.inputs);
    // The same header bound of 10, 4 bytes more, and at most 3 bytes for each dragged frame.
    EXPECT_LE(InputBytes(dragging).size(), 10u + 4 + 3 * NET_MAX_INPUTS);
}

TEST(ProtocolTest, MalformedPacketsAreRefused)
{
    const std::vector<uint8_t> good = InputBytes(SomeInputs());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"an unknown type", {9}},
        {"a start with a byte more", {PACKET_START, 0}},
        {"a refusal without its reason", {PACKET_REFUSE}},
        {"a refusal with an unknown reason", {PACKET_REFUSE, 9}},
        {"a hello without magic", {PACKET_HELLO, 'X', 'L', 'T', 'K'}},
        {"larger than any packet of ours", std::vector<uint8_t>(NET_MAX_PACKET + 1, PACKET_START)},
    };
    // The good packet's bytes: 0 type, 1 ack, 2 first frame, 3 count, 4 flags,
    // 5 checksum frame, 6-9 checksum; records: 10 tag, 11-13 buttons; 14 tag,
    // 15-17 buttons (the left mouse button in 16), 18-21 cursor; 22 tag, 23-25 buttons.
    auto spoiled = [&](const char* what, size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        cases.push_back({what, bytes});
    };
    // Guards the offsets below: if the encoding of `SomeInputs` changed size, each spoiled byte
    // would land on some other field and the case would test something else.
    ASSERT_EQ(good.size(), 26u);
    // Byte 2 is the first frame; a frame number of 0 is refused.
    spoiled("frame 0", 2, 0);
    spoiled("more records than a packet holds", 3, NET_MAX_INPUTS + 1);
    spoiled("unknown flags", 4, 0x80);
    spoiled("a record with bits past the last input", 13, 0x10);
    // The second record carries a cursor (300, 200); clearing byte 16 takes away its left button
    // while the tag still gives the cursor.
    spoiled("a cursor without the left button", 16, 0);
    spoiled("a cursor both moved and placed", 14, TAG_BOTH_CURSORS);
    // The third record's tag is swapped for one that asks for repeats, which would run past the
    // count of 3.
    spoiled("a record repeated past the count", 22, 0x01 | 1 << 3);
    // A five-byte number whose last byte sets bits above the 31 that a frame may use.
    cases.push_back({"a frame past 31 bits", {PACKET_INPUT, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0}});
    // Six bytes, each with its high bit set, so the number never ends within five bytes.
    cases.push_back({"a number longer than 5 bytes", {PACKET_INPUT, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1, 0, 0}});
    // The count says 2, but only one record follows.
    cases.push_back({"fewer records than the count", {PACKET_INPUT, 1, 1, 2, 0, 0x00}});
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    cases.push_back({"cut by one byte", cut});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte more", longer});

    // Each case, both the listed ones and the spoiled copies of `good`, must be refused.
    for (const Case& c : cases) {
        Packet packet;
        EXPECT_FALSE(ParsePacket(c.bytes, &packet)) << c.what;
    }
}

TEST(ProtocolTest, RandomBytesNeverCrashAndRarelyPass)
{
    // A fixed seed, so a failure comes back on every run.
    std::mt19937 random(1);
    int taken = 0;
    for (int i = 0; i < 100000; ++i) {
        // Lengths 0 to 63, so empty and one-byte inputs come up often.
        std::vector<uint8_t> bytes(random() % 64);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        Packet packet;
        // `ParsePacket`'s bool adds 0 or 1, so `taken` counts the accepted inputs.
        taken += ParsePacket(bytes, &packet);
    }
    // Start packets (one byte, 3) are the only easy ones.
    EXPECT_LT(taken, 2000);
}

// A text with no port gets `NET_DEFAULT_PORT`; IPv6 needs brackets to carry a port, so a bare
// "::1" is a whole host; port 0, ports above 65535, non-digits and an empty host are refused.
TEST(ProtocolTest, HostAndPortAreSplit)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", NET_DEFAULT_PORT},
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"localhost:65535", true, "localhost", 65535},
        {"[::1]:7000", true, "::1", 7000},
        {"::1", true, "::1", NET_DEFAULT_PORT},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:12a", false, "", 0},
        {":5000", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        bool ok = SplitHostPort(c.text, &host, &port);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Host and port are only compared when both sides expect success.
        if (ok && c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(NameLookupTest, FindsIpv4AddressesAndNothingElse)
{
    struct Case {
        const char* name;
        bool found;
        const char* address;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"localhost", true, "127.0.0.1"},
        {"::1", false, ""},  // the network library speaks IPv4 only
        {"no-such-host.invalid", false, ""},
    };
    for (const Case& c : cases) {
        NameLookup lookup;
        lookup.Start(c.name);
        uint32_t address = 0;
        NameLookup::State state = lookup.Poll(&address);
        // Polls every 10 ms for at most 500 rounds, about five seconds, before calling the lookup
        // stuck.
        for (int waited = 0; state == NameLookup::State::Busy && waited < 500; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            state = lookup.Poll(&address);
        }
        ASSERT_NE(state, NameLookup::State::Busy) << c.name;
        EXPECT_EQ(state == NameLookup::State::Found, c.found) << c.name;
        if (c.found) {
            char text[INET_ADDRSTRLEN] = {};
            in_addr in = {};
            in.s_addr = address;
            inet_ntop(AF_INET, &in, text, sizeof text);
            EXPECT_STREQ(text, c.address) << c.name;
        }
    }
}

}  // namespace
