// Packets: what is written reads back, and anything that is not exactly one
// well-formed packet is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "net/link.h"
#include "net/protocol.h"

namespace {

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

std::vector<uint8_t> Bytes(size_t (*write)(uint8_t*))
{
    uint8_t out[NET_MAX_PACKET];
    return {out, out + write(out)};
}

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

    ASSERT_TRUE(ParsePacket(Bytes(WriteStart), &packet));
    EXPECT_EQ(packet.type, PACKET_START);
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
    auto spoiled = [&](const char* what, size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        cases.push_back({what, bytes});
    };
    spoiled("frame 0", 5, 0);
    spoiled("more records than a packet holds", 9, NET_MAX_INPUTS + 1);
    spoiled("unknown flags", 10, 0x80);
    spoiled("a frame past 31 bits", 8, 0x80);
    spoiled("a record with bits past the last input", 19 + 2, 0x10);
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    cases.push_back({"cut by one byte", cut});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte more", longer});
    // A cursor only follows a record whose left button is down (record 1's
    // middle byte holds that button's bit).
    std::vector<uint8_t> bytes = good;
    bytes[19 + 3 + 1] = 0;
    cases.push_back({"a cursor without the left button", bytes});
    std::vector<uint8_t> noCursor = good;
    noCursor[19 + 3 + 2] = 0;  // the left button without its cursor
    cases.push_back({"the left button without a cursor", noCursor});

    for (const Case& c : cases) {
        Packet packet;
        EXPECT_FALSE(ParsePacket(c.bytes, &packet)) << c.what;
    }
}

TEST(ProtocolTest, RandomBytesNeverCrashAndRarelyPass)
{
    std::mt19937 random(1);
    int taken = 0;
    for (int i = 0; i < 100000; ++i) {
        std::vector<uint8_t> bytes(random() % 64);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        Packet packet;
        taken += ParsePacket(bytes, &packet);
    }
    // Start packets (one byte, 3) are the only easy ones.
    EXPECT_LT(taken, 2000);
}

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
        if (ok && c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(ProtocolTest, AnIpv6AddressIsRefusedWithTheReason)
{
    NetLink link;
    std::string error;
    EXPECT_FALSE(link.Join("::1", 7000, &error));
    EXPECT_NE(error.find("IPv4"), std::string::npos) << error;
}

}  // namespace
