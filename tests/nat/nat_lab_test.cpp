// The lab behaves like the internet between two homes: what each NAT kind
// does to a player's public port, whether hole punching gets through, what
// coturn answers, and that nothing of a lab outlives it.
#include "nat_lab.h"
#include "nat_test_udp.h"
#include "netns_tools.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

namespace {

const char* KindName(NatKind kind)
{
    return kind == NatKind::Symmetric ? "Symmetric" : "EndpointIndependent";
}

struct MappingRow {
    NatKind kind;
    bool samePort;  // one public port for two destinations
};

class NatMapping : public testing::TestWithParam<MappingRow> {};

TEST_P(NatMapping, PublicPortPerDestinationFollowsTheNatKind)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.natA = GetParam().kind;
    NatLab lab(options);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    Socket player(lab.UdpSocket(NatLab::PlayerA));
    Socket first(lab.UdpSocket(NatLab::Server));
    Socket second(lab.UdpSocket(NatLab::Server));
    ASSERT_TRUE(player.fd() >= 0 && first.fd() >= 0 && second.fd() >= 0);

    auto one = SeenByServer(player.fd(), first.fd(), lab);
    auto two = SeenByServer(player.fd(), second.fd(), lab);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->address, lab.PublicAddress(NatLab::PlayerA));
    EXPECT_EQ(two->address, lab.PublicAddress(NatLab::PlayerA));
    EXPECT_EQ(one->port == two->port, GetParam().samePort) << "ports " << one->port << " and " << two->port;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NatMapping,
                         testing::Values(MappingRow{NatKind::EndpointIndependent, true},
                                         MappingRow{NatKind::Symmetric, false}),
                         [](const auto& info) { return std::string(KindName(info.param.kind)); });

struct PunchRow {
    NatKind natA, natB;
    bool getsThrough;
};

class HolePunching : public testing::TestWithParam<PunchRow> {};

TEST_P(HolePunching, GetsThroughOnlyWhereBothNatsKeepTheirMapping)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.natA = GetParam().natA;
    options.natB = GetParam().natB;
    NatLab lab(options);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    Socket a(lab.UdpSocket(NatLab::PlayerA));
    Socket b(lab.UdpSocket(NatLab::PlayerB));
    Socket server(lab.UdpSocket(NatLab::Server));
    ASSERT_TRUE(a.fd() >= 0 && b.fd() >= 0 && server.fd() >= 0);
    auto publicA = SeenByServer(a.fd(), server.fd(), lab);
    auto publicB = SeenByServer(b.fd(), server.fd(), lab);
    ASSERT_TRUE(publicA && publicB);

    PunchResult punched = Punch(a.fd(), *publicA, b.fd(), *publicB, 5, std::chrono::milliseconds(200));
    if (GetParam().getsThrough) {
        EXPECT_GT(punched.aHeard, 0);
        EXPECT_GT(punched.bHeard, 0);
        EXPECT_FALSE(punched.strangers);
    } else {
        EXPECT_EQ(punched.aHeard, 0);
        EXPECT_EQ(punched.bHeard, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Nats, HolePunching,
                         testing::Values(PunchRow{NatKind::EndpointIndependent, NatKind::EndpointIndependent, true},
                                         PunchRow{NatKind::Symmetric, NatKind::Symmetric, false},
                                         PunchRow{NatKind::EndpointIndependent, NatKind::Symmetric, false}),
                         [](const auto& info) {
                             return std::string(KindName(info.param.natA)) + "_" + KindName(info.param.natB);
                         });

// The mapped address of a STUN Binding success response for our transaction:
// XOR-MAPPED-ADDRESS (IPv4), read within the message's own bounds.
std::optional<Endpoint> XorMappedAddress(const std::string& reply, const std::string& transaction)
{
    auto byte = [&](size_t at) { return static_cast<uint8_t>(reply[at]); };
    if (reply.size() < 20 || byte(0) != 0x01 || byte(1) != 0x01 || reply.compare(4, 4, "\x21\x12\xA4\x42") != 0 ||
        reply.compare(8, 12, transaction) != 0)
        return std::nullopt;
    size_t end = std::min(reply.size(), 20 + static_cast<size_t>(byte(2) << 8 | byte(3)));
    for (size_t at = 20; at + 4 <= end;) {
        size_t type = byte(at) << 8 | byte(at + 1), length = byte(at + 2) << 8 | byte(at + 3);
        if (at + 4 + length > end)
            break;
        if (type == 0x0020 && length == 8 && byte(at + 5) == 0x01) {
            uint16_t port = static_cast<uint16_t>((byte(at + 6) << 8 | byte(at + 7)) ^ 0x2112);
            std::string address = std::to_string(byte(at + 8) ^ 0x21) + "." + std::to_string(byte(at + 9) ^ 0x12) + "." +
                                  std::to_string(byte(at + 10) ^ 0xA4) + "." + std::to_string(byte(at + 11) ^ 0x42);
            return Endpoint{address, port};
        }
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
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i)
        transaction += static_cast<char>(random());
    const std::string request = std::string("\x00\x01\x00\x00\x21\x12\xA4\x42", 8) + transaction;
    std::optional<Endpoint> mapped;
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
    EXPECT_EQ(mapped->port, seen->port);
}

// The namespaces `ip netns list` shows whose names begin with prefix.
int ListedNamespaces(const std::string& prefix)
{
    ProcessOptions options;
    options.args = {FindProgram("ip"), "netns", "list"};
    ProcessResult listed = RunProcess(options);
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    int count = 0;
    for (size_t at = 0; at < listed.output.size();) {
        size_t end = listed.output.find('\n', at);
        end = end == std::string::npos ? listed.output.size() : end;
        count += listed.output.compare(at, prefix.size(), prefix) == 0;
        at = end + 1;
    }
    return count;
}

struct TeardownRow {
    const char* name;
    double loss;  // out of range: the wire refuses to start, and the lab stops half built
    bool builds;
};

class NatLabTeardown : public testing::TestWithParam<TeardownRow> {};

TEST_P(NatLabTeardown, LeavesNoNamespaceAndNoProcess)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.wire.loss = GetParam().loss;
    auto lab = std::make_unique<NatLab>(options);
    ASSERT_EQ(lab->Ok(), GetParam().builds) << lab->Error();
    // Every name of a lab starts like its internet router's, less the role.
    std::string prefix = lab->Namespace(NatLab::Internet);
    prefix = prefix.substr(0, prefix.rfind('-') + 1);
    EXPECT_GE(ListedNamespaces(prefix), 4);
    std::vector<pid_t> pids = lab->ProcessIds();
    if (GetParam().builds) {
        EXPECT_EQ(pids.size(), 2u);
        for (pid_t pid : pids)
            EXPECT_EQ(kill(pid, 0), 0) << pid;
        EXPECT_EQ(lab->Close(), "");
    } else {
        EXPECT_NE(lab->Error().find("nat_lossy_wire"), std::string::npos) << lab->Error();
    }
    lab.reset();

    EXPECT_EQ(ListedNamespaces(prefix), 0);
    for (pid_t pid : pids) {
        // A process not yet reaped would still answer.
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Labs, NatLabTeardown,
                         testing::Values(TeardownRow{"Built", 0, true}, TeardownRow{"HalfBuilt", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
