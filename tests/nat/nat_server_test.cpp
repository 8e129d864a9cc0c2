// coturn in the lab's server namespace: STUN tells a player its public
// endpoint, and TURN relays for the lab's credentials only.
#include "nat_lab.h"
#include "nat_test_udp.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The mapped address of a STUN Binding success response for our transaction:
// XOR-MAPPED-ADDRESS (IPv4), read within the message's own bounds.
std::optional<Endpoint> XorMappedAddress(const std::string& reply, const std::string& transaction)
{
    // Reads each byte as unsigned, so a value such as 0xA4 is not sign-extended before the shift
    // or the XOR.
    auto byte = [&](size_t at) { return static_cast<uint8_t>(reply[at]); };
    // The header must be at least 20 bytes, carry the Binding success type and the magic cookie,
    // and echo the 12-byte transaction id that was sent.
    if (reply.size() < 20 || byte(0) != 0x01 || byte(1) != 0x01 || reply.compare(4, 4, "\x21\x12\xA4\x42") != 0 ||
        reply.compare(8, 12, transaction) != 0)
        return std::nullopt;
    // The header's length counts attribute bytes after the 20-byte header. Capping it at the
    // received size keeps the scan inside the buffer: a length of 32 with 40 bytes received gives
    // end 40, not 52.
    size_t end = std::min(reply.size(), 20 + static_cast<size_t>(byte(2) << 8 | byte(3)));
    for (size_t at = 20; at + 4 <= end;) {
        size_t type = byte(at) << 8 | byte(at + 1), length = byte(at + 2) << 8 | byte(at + 3);
        // An attribute that runs past end stops the scan instead of reading beyond it.
        if (at + 4 + length > end)
            break;
        // XOR-MAPPED-ADDRESS with an 8-byte value. A reserved byte comes first, then the family
        // byte, which is 0x01 for IPv4.
        if (type == 0x0020 && length == 8 && byte(at + 5) == 0x01) {
            // The port is XORed with the cookie's first two bytes, and the address is XORed byte
            // by byte with the whole cookie.
            uint16_t port = static_cast<uint16_t>((byte(at + 6) << 8 | byte(at + 7)) ^ 0x2112);
            std::string address = std::to_string(byte(at + 8) ^ 0x21) + "." + std::to_string(byte(at + 9) ^ 0x12) + "." +
                                  std::to_string(byte(at + 10) ^ 0xA4) + "." + std::to_string(byte(at + 11) ^ 0x42);
            return Endpoint{address, port};
        }
        // Values are padded to a multiple of 4 bytes, so a 5-byte value moves the scan 4 + 8 = 12
        // bytes.
        at += 4 + (length + 3) / 4 * 4;
    }
    return std::nullopt;
}

TEST(NatLabServer, StunBindingAnswersWithThePlayersPublicEndpoint)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLab lab(NatLabOptions{});
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    Socket player(lab.UdpSocket(NatLab::PlayerA));
    Socket server(lab.UdpSocket(NatLab::Server));
    ASSERT_TRUE(player.fd() >= 0 && server.fd() >= 0);

    std::string transaction;
    // A fixed seed gives the same transaction id on every run; the cast keeps the low byte of each
    // draw.
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i)
        transaction += static_cast<char>(random());
    // The explicit length 8 keeps the zero bytes, which would otherwise end the C string early.
    const std::string request = std::string("\x00\x01\x00\x00\x21\x12\xA4\x42", 8) + transaction;
    std::optional<Endpoint> mapped;
    // Sends up to 10 times, waiting 300 ms after each send; a reply that does not parse leaves
    // mapped empty and triggers another send.
    for (int attempt = 0; attempt < 10 && !mapped; ++attempt) {
        SendTo(player.fd(), {lab.Address(NatLab::Server), lab.StunPort()}, request);
        if (auto reply = Receive(player.fd(), std::chrono::milliseconds(300)))
            mapped = XorMappedAddress(reply->payload, transaction);
    }
    ASSERT_TRUE(mapped) << "no Binding success from coturn";
    EXPECT_EQ(mapped->address, lab.PublicAddress(NatLab::PlayerA));
    // The same mapping any other server sees: the NAT keeps one per socket.
    auto seen = SeenByServer(player.fd(), server.fd(), lab);
    ASSERT_TRUE(seen);
    // Equal ports show the NAT kept one mapping for both destinations.
    EXPECT_EQ(mapped->port, seen->port);
}

struct TurnRow {
    const char* name;
    bool rightPassword;
};

void PrintTo(const TurnRow& row, std::ostream* out)
{
    *out << row.name;
}

class TurnRelay : public testing::TestWithParam<TurnRow> {};

// coturn's own test client, from player A behind its NAT: two allocations
// that send to each other through their relays.
TEST_P(TurnRelay, RelaysForTheLabsCredentialsOnly)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLab lab(NatLabOptions{});
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    // The wrong password is the right one with one character added.
    std::string password = GetParam().rightPassword ? lab.TurnPassword() : lab.TurnPassword() + "x";
    ProcessOptions options;
    options.args = lab.InNamespace(NatLab::PlayerA, {"turnutils_uclient", "-y", "-c", "-n", "2", "-p",
                                                      std::to_string(lab.StunPort()), "-u", lab.TurnUser(), "-w",
                                                      password, lab.Address(NatLab::Server)});
    // Bounds the client at 20 s; a timeout fails either row.
    options.timeout = std::chrono::milliseconds(20000);
    ProcessResult run = RunProcess(options);
    ASSERT_FALSE(run.timedOut);
    if (GetParam().rightPassword) {
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        // The client's report must show no lost packets between its two allocations.
        EXPECT_NE(run.output.find("Total lost packets 0 ("), std::string::npos) << run.output;
    } else {
        EXPECT_NE(run.exitCode, 0) << run.output;
        // With the wrong password the allocation is refused and the client exits non-zero.
        EXPECT_NE(run.output.find("Cannot complete Allocation"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, TurnRelay,
                         testing::Values(TurnRow{"TheLabs", true}, TurnRow{"Another", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
