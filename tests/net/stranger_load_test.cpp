// A hosting game (a real process on 127.0.0.1) against many strangers at once:
// a flood of forged connects, silent strangers holding every place, and what
// strangers can make the host hold in memory. An honest joiner still plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "hostile_peer.h"

namespace {

// Forged connects at 100 a second: a probe connects twice a second, and the
// longest it waited is how long the flood kept a joiner out; then an honest
// joiner plays. VOLTARINK_NET_FLOOD_SECONDS floods longer, for the figure in
// docs/performance.md.
TEST_F(HostileTest, AFloodOfForgedConnectsKeepsNoJoinerOut)
{
    int seconds = 8;
    if (const char* text = std::getenv("VOLTARINK_NET_FLOOD_SECONDS"))
        seconds = std::max(1, std::atoi(text));
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ConnectFlood flood(port_, 100);
    auto end = Clock::now() + std::chrono::seconds(seconds);
    Clock::duration longest{};
    int probes = 0;
    while (Clock::now() < end) {
        EnetClient probe;
        auto start = Clock::now();
        bool connected = probe.Connect(port_);
        auto waited = Clock::now() - start;
        EXPECT_TRUE(connected) << "probe " << probes << " was kept out";
        longest = std::max(longest, waited);
        ++probes;
        std::this_thread::sleep_for(500ms);
    }
    long longestMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
    std::printf("flood: %d forged connects in %d s; %d probes, the longest kept out %ld ms\n", flood.Sent(), seconds,
                probes, longestMs);
    EXPECT_LT(longest, 3s);
    ExpectAnHonestJoinerPlays("during a flood of forged connects");
}

// Strangers that connect, say nothing and come back, so that every place in
// the handshake is always taken: a real joiner still gets in.
TEST_F(HostileTest, SilentStrangersHoldingEveryPlaceKeepNoJoinerOut)
{
    ASSERT_NO_FATAL_FAILURE(StartHost());
    std::atomic<bool> stop{false};
    std::atomic<int> connects{0};
    std::thread crowd([&] {
        std::vector<std::unique_ptr<EnetClient>> clients;
        while (!stop) {
            auto client = std::make_unique<EnetClient>();
            if (client->Connect(port_))
                ++connects;
            clients.push_back(std::move(client));
            if (clients.size() > 6)
                clients.erase(clients.begin());
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(2s);
    ExpectAnHonestJoinerPlays("while silent strangers hold every place");
    stop = true;
    crowd.join();
    EXPECT_GT(connects.load(), 10);
    EXPECT_NE(hostErrors_.find("no hello before others came"), std::string::npos) << hostErrors_;
}

// Memory: what strangers can make a host hold is bounded, measured against
// an idle host that played the same session.
TEST_F(HostileTest, StrangersCostTheHostLittleMemory)
{
    smallQuarantine_ = true;
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ExpectAnHonestJoinerPlays("idle");
    long idleKb = hostPeakKb_;
    ASSERT_GT(idleKb, 0);

    ASSERT_NO_FATAL_FAILURE(StartHost());
    {
        ConnectFlood flood(port_, 100);
        SendHugePackets(port_);
        std::this_thread::sleep_for(2s);
        ExpectAnHonestJoinerPlays("huge packets during a flood");
    }
    std::printf("peak resident memory: idle host %ld kB, under huge packets and a flood %ld kB\n", idleKb, hostPeakKb_);
    EXPECT_LE(hostPeakKb_, idleKb + 20 * 1024) << "idle " << idleKb << " kB";
}

}  // namespace
