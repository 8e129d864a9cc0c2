// The internet router's wire between the two players: it loses the share it
// is told to, delays each datagram at least as long as told, reorders only
// with jitter, and holds no more than its bound.
#include "nat_lab.h"
#include "nat_test_udp.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Two players behind endpoint-independent NATs with a hole punched between them.
struct PunchedLab {
    int holdMs;  // the longest the wire holds a datagram
    NatLab lab;
    Socket a, b;
    Endpoint publicB;

    explicit PunchedLab(const WireLink& wire)
        : holdMs(wire.delayMs + wire.jitterMs), lab(Options(wire)), a(lab.UdpSocket(NatLab::PlayerA)),
          b(lab.UdpSocket(NatLab::PlayerB))
    {
        // A wire that fell behind lets its whole backlog go at once: room for
        // every datagram of a test, so what b counts is what the wire let through.
        int bytes = 4 << 20;
        setsockopt(b.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    }

    static NatLabOptions Options(const WireLink& wire)
    {
        NatLabOptions options;
        options.wire = wire;
        return options;
    }

    // "" once the hole is punched, else what failed.
    std::string Punch()
    {
        if (!lab.Ok())
            return lab.Error();
        Socket server(lab.UdpSocket(NatLab::Server));
        auto publicA = SeenByServer(a.fd(), server.fd(), lab);
        auto seenB = SeenByServer(b.fd(), server.fd(), lab);
        if (!publicA || !seenB)
            return "the server never heard a player";
        publicB = *seenB;
        PunchResult punched = ::Punch(a.fd(), *publicA, b.fd(), publicB, 30, milliseconds(100 + 2 * holdMs));
        return punched.aHeard > 0 && punched.bHeard > 0 ? "" : "no hole punched";
    }
};

// What b heard of the numbered datagrams a sent, with the moment each came.
struct Heard {
    std::map<int, Clock::time_point> at;  // by number
    std::vector<int> order;               // numbers as they came
};

// Hears fd until `all` have come or it was quiet for `wait`.
void Collect(int fd, Heard& heard, size_t all, milliseconds wait)
{
    while (heard.at.size() < all) {
        auto datagram = Receive(fd, wait);
        if (!datagram)
            return;
        if (datagram->payload.rfind("n:", 0) != 0)
            continue;  // a late punch
        int number = std::stoi(datagram->payload.substr(2));
        if (heard.at.emplace(number, datagram->at).second)
            heard.order.push_back(number);
    }
}

// Sends count numbered datagrams from a to b, gap apart, hearing b the while
// so its socket never overflows; then hears b until all came or it has been
// quiet for `quiet`.
Heard SendNumbered(PunchedLab& link, int count, milliseconds gap, milliseconds quiet,
                   std::vector<Clock::time_point>* sentAt = nullptr)
{
    Heard heard;
    for (int i = 0; i < count; ++i) {
        if (sentAt)
            sentAt->push_back(Clock::now());
        SendTo(link.a.fd(), link.publicB, "n:" + std::to_string(i));
        Collect(link.b.fd(), heard, static_cast<size_t>(count), milliseconds(0));
        if (gap.count() > 0)
            std::this_thread::sleep_for(gap);
    }
    Collect(link.b.fd(), heard, static_cast<size_t>(count), quiet);
    return heard;
}

struct LossRow {
    const char* name;
    double loss;
    int fewest, most;  // of 300
};

void PrintTo(const LossRow& row, std::ostream* out)
{
    *out << row.name;
}

class WireLoss : public testing::TestWithParam<LossRow> {};

TEST_P(WireLoss, DropsAboutTheShareItIsTold)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    WireLink wire;
    wire.loss = GetParam().loss;
    PunchedLab link(wire);
    ASSERT_EQ(link.Punch(), "");
    Heard heard = SendNumbered(link, 300, milliseconds(0), milliseconds(1000));
    int got = static_cast<int>(heard.at.size());
    EXPECT_GE(got, GetParam().fewest);
    EXPECT_LE(got, GetParam().most);
}

// 300 draws at 0.3 keep 210 on average, with a spread of 8: these bounds are
// over seven spreads away, yet far from none and from all.
INSTANTIATE_TEST_SUITE_P(Shares, WireLoss,
                         testing::Values(LossRow{"None", 0, 300, 300}, LossRow{"ThreeTenths", 0.3, 150, 270}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DelayRow {
    const char* name;
    int delayMs, jitterMs;
    bool reorders;
};

void PrintTo(const DelayRow& row, std::ostream* out)
{
    *out << row.name;
}

class WireDelay : public testing::TestWithParam<DelayRow> {};

TEST_P(WireDelay, HoldsEachDatagramAtLeastTheDelay)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    WireLink wire;
    wire.delayMs = GetParam().delayMs;
    wire.jitterMs = GetParam().jitterMs;
    PunchedLab link(wire);
    ASSERT_EQ(link.Punch(), "");
    std::vector<Clock::time_point> sentAt;
    const int count = 40;
    Heard heard = SendNumbered(link, count, milliseconds(2), milliseconds(1000 + link.holdMs), &sentAt);
    ASSERT_EQ(heard.at.size(), static_cast<size_t>(count));

    std::vector<milliseconds::rep> latencies;
    for (const auto& [number, at] : heard.at) {
        auto latency = std::chrono::duration_cast<std::chrono::microseconds>(at - sentAt[number]);
        EXPECT_GE(latency.count(), GetParam().delayMs * 1000) << "datagram " << number;
        latencies.push_back(latency.count());
    }
    if (GetParam().delayMs == 0) {
        // Without a delay the wire adds nothing of its own: far below any delay worth setting.
        std::nth_element(latencies.begin(), latencies.begin() + count / 2, latencies.end());
        EXPECT_LT(latencies[count / 2], 50000) << "median microseconds";
    }
    EXPECT_EQ(!std::is_sorted(heard.order.begin(), heard.order.end()), GetParam().reorders);
}

INSTANTIATE_TEST_SUITE_P(Delays, WireDelay,
                         testing::Values(DelayRow{"None", 0, 0, false}, DelayRow{"Fixed50ms", 50, 0, false},
                                         DelayRow{"Jitter40ms", 5, 40, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WireBound, DropsWhatComesWhileItHoldsItsBound)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    WireLink wire;
    wire.delayMs = 500;
    wire.maxHeld = 16;
    PunchedLab link(wire);
    ASSERT_EQ(link.Punch(), "");
    // 100 at once, all in the wire well within the delay: only the bound's worth leaves it.
    Heard heard = SendNumbered(link, 100, milliseconds(0), milliseconds(1000));
    EXPECT_GE(heard.at.size(), 1u);
    EXPECT_LE(heard.at.size(), 16u);
}

}  // namespace
