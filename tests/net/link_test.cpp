// The link over a relay on 127.0.0.1 whose datagrams stall for a while and
// then all come at once (a link that stalls, or a game that got no processor
// for a moment): once it flows again, every input packet gets through again,
// and none is held back by the network library's own send throttle.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "net/link.h"
#include "relay.h"
#include "system/clock.h"

namespace {

using namespace std::chrono_literals;

TEST(LinkTest, InputsFlowAgainAtOnceAfterTheLinkStalled)
{
    NetLink host, joiner;
    std::string error;
    uint16_t hostPort = FreeUdpPort();
    ASSERT_TRUE(host.Host(hostPort, "127.0.0.1", &error)) << error;
    UdpRelay relay(hostPort, {20, 0, 0.0, 0}, 1);
    ASSERT_TRUE(joiner.OpenForJoin(&error)) << error;
    ASSERT_TRUE(joiner.Connect(htonl(0x7f000001), relay.Port(), &error)) << error;
    NetPeerId hostSide = 0, joinSide = 0;
    NetLink::Event event;
    for (int i = 0; i < 300 && (hostSide == 0 || joinSide == 0); ++i) {
        host.Poll(&event);
        if (event.kind == NetLink::Event::Connected)
            hostSide = event.peer;
        joiner.Poll(&event);
        if (event.kind == NetLink::Event::Connected)
            joinSide = event.peer;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(hostSide, 0u);
    ASSERT_NE(joinSide, 0u);

    // A packet a frame each way for 8 s; the relay holds everything for
    // 1.5 s from the second second on.
    std::set<uint32_t> arrived;
    uint32_t sent = 0, countedFrom = 0, start = PlatTime();
    while (PlatTime() - start < 8000) {
        uint32_t elapsed = PlatTime() - start;
        relay.Hold(elapsed >= 1000 && elapsed < 2500);
        if (countedFrom == 0 && elapsed >= 2600)
            countedFrom = sent + 1;
        ++sent;
        uint8_t bytes[8] = {};
        std::memcpy(bytes, &sent, sizeof sent);
        joiner.Send(joinSide, bytes, false);
        host.Send(hostSide, bytes, false);
        for (int i = 0; i < 64; ++i) {
            host.Poll(&event);
            if (event.kind == NetLink::Event::None)
                break;
            uint32_t number = 0;
            if (event.kind == NetLink::Event::Received && event.size == sizeof bytes) {
                std::memcpy(&number, event.data, sizeof number);
                arrived.insert(number);
            }
        }
        for (int i = 0; i < 64; ++i) {
            joiner.Poll(&event);
            if (event.kind == NetLink::Event::None)
                break;
        }
        std::this_thread::sleep_for(16ms);
    }
    // From 1.5 s after the stall on, everything sent arrives (but the last
    // few, still on their way).
    size_t expected = 0, got = 0;
    for (uint32_t number = countedFrom; number + 10 <= sent; ++number) {
        ++expected;
        got += arrived.count(number);
    }
    ASSERT_GT(expected, 100u);
    EXPECT_EQ(got, expected) << "packets sent after the stall were dropped before they left";
}

}  // namespace
