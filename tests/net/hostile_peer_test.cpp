// A hosting game (a real process on 127.0.0.1) against strangers: peers that
// connect and say nothing, speak another protocol, version or build, send
// garbage or huge packets, a forged connect that is never answered, a third
// player, and a peer that passes the handshake and then sends no usable
// record. After each, the host is still hosting on the same port: an honest
// joiner connects within 3 s and plays, and the host's frames never stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hostile_peer.h"

namespace {

struct Row {
    const char* name;
    std::function<void(uint16_t port)> stranger;
    const char* hostSays;  // in the host's standard error, or nullptr
};

const Row ROWS[] = {
    {"a peer that connects and never says hello",
     [](uint16_t port) {
         EnetClient client;
         ASSERT_TRUE(client.Connect(port));
         bool closed = false;
         client.Listen(5s, &closed);
         EXPECT_TRUE(closed) << "the silent peer was not dropped";
     },
     "no hello in time"},
    {"another protocol",
     [](uint16_t port) { ExpectHelloRefused(port, [](HelloPacket* h) { h->protocol += 7; }, REFUSE_PROTOCOL); },
     "network protocols differ"},
    {"another version",
     [](uint16_t port) {
         ExpectHelloRefused(
             port, [](HelloPacket* h) { std::snprintf(h->gameVersion, sizeof h->gameVersion, "0.0.1-other"); },
             REFUSE_VERSION);
     },
     "versions differ: theirs 0.0.1-other, ours"},
    {"another build",
     [](uint16_t port) { ExpectHelloRefused(port, [](HelloPacket* h) { h->build ^= 1; }, REFUSE_BUILD); },
     "plays by other rules"},
    {"a malformed packet instead of a hello",
     [](uint16_t port) {
         EnetClient client;
         ASSERT_TRUE(client.Connect(port));
         const uint8_t garbage[] = {PACKET_HELLO, 0xFF, 0x00, 0x13};
         client.Send(garbage, sizeof garbage);
         bool closed = false;
         client.Listen(3s, &closed);
         EXPECT_TRUE(closed);
     },
     "something other than a hello"},
    {"four reliable packets of 32 MiB before the hello", SendHugePackets, nullptr},
    {"one unanswered forged connect",
     [](uint16_t port) {
         ConnectFlood flood(port, 1);
         std::this_thread::sleep_for(500ms);
     },
     nullptr},
};

TEST_F(HostileTest, AfterEachStrangerTheHostStillHostsAndAnHonestJoinerPlays)
{
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartHost());
        row.stranger(port_);
        ExpectAnHonestJoinerPlays(row.name);
        if (row.hostSays) {
            EXPECT_NE(hostErrors_.find(row.hostSays), std::string::npos) << hostErrors_;
        }
    }
}

TEST_F(HostileTest, AnotherBuildOfTheGameIsToldWhyAndTheHostGoesOnWaiting)
{
    ASSERT_NO_FATAL_FAILURE(StartHost());
    // The fault seam makes this joiner's rules fingerprint differ.
    ProcessResult refused = Join({"VOLTARINK_NET_FINGERPRINT_SALT=1"});
    EXPECT_EQ(refused.exitCode, 3) << refused.errors;
    EXPECT_NE(refused.errors.find("plays by other rules"), std::string::npos) << refused.errors;
    ExpectAnHonestJoinerPlays("after another build");
}

TEST_F(HostileTest, AThirdPlayerIsToldTheGameIsFull)
{
    // A longer session: the honest joiner is surely in before the third comes.
    const std::string quitAt = "VOLTARINK_NET_QUIT_AT=900";
    ASSERT_NO_FATAL_FAILURE(StartHost(quitAt));
    auto joiner = std::async(std::launch::async, [this, quitAt] { return Join({}, quitAt); });
    std::this_thread::sleep_for(5s);
    EnetClient third;
    ASSERT_TRUE(third.Connect(port_));
    third.SendHello(NET_PROTOCOL_VERSION, "0", 0);
    bool closed = false;
    EXPECT_TRUE(Refused(third.Listen(3s, &closed), REFUSE_FULL));
    EXPECT_TRUE(closed);
    ProcessResult j = joiner.get();
    ProcessResult h = host_.get();
    EXPECT_EQ(h.exitCode, 0) << h.errors;
    EXPECT_EQ(j.exitCode, 0) << j.errors;
}

// A stranger that passes the handshake and then keeps the link alive with
// nothing usable: the session ends within a bound, with its reason, and the
// host's window goes on as a local game.
TEST_F(HostileTest, APeerThatSendsNoRecordsEndsTheSessionInBoundedTime)
{
    // A run that ends at a set frame also ends with its session (exit 3).
    ASSERT_NO_FATAL_FAILURE(StartHost("VOLTARINK_NET_QUIT_AT=100000"));
    EnetClient client;
    ASSERT_TRUE(client.Connect(port_));
    client.SendHello(NET_PROTOCOL_VERSION, client.HostHello().gameVersion, client.HostHello().build);
    bool closed = false;
    // Records far beyond what the host can take, and none it can.
    InputPacket ahead = {};
    ahead.firstFrame = 0x7FFFFFDF;
    ahead.count = 1;
    uint8_t bytes[NET_MAX_PACKET];
    size_t size = WriteInput(ahead, bytes);
    auto start = Clock::now();
    for (int i = 0; i < 90 && !closed; ++i) {
        client.Send(bytes, size, false);
        client.Listen(100ms, &closed);
    }
    auto took = Clock::now() - start;
    EXPECT_TRUE(closed) << "the session did not end";
    EXPECT_LT(took, 8s);
    ProcessResult host = host_.get();
    EXPECT_EQ(host.exitCode, 3) << host.errors;
    EXPECT_NE(host.errors.find("No moves from the other player"), std::string::npos) << host.errors;
    long gap = LongestFrameGap(ReadFileText(hostTree_ / "frames"));
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 500) << "the host's frames stopped";
}

}  // namespace
