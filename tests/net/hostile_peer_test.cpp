// A hosting game (a real process on 127.0.0.1) against strangers: peers that
// connect and say nothing, speak another protocol, version or build, send
// garbage or huge packets, forged connects that are never answered, a third
// player, and a peer that passes the handshake and then sends no usable
// record. After each, the host is still hosting on the same port: an honest
// joiner connects within 3 s and plays, and the host's frames never stopped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "net_game.h"
#include "relay.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stranger speaking ENet: it connects, then does only what a row asks.
class EnetClient {
public:
    EnetClient()
    {
        enet_initialize();
        host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    }
    ~EnetClient()
    {
        if (peer_ && peer_->state == ENET_PEER_STATE_CONNECTED) {
            enet_peer_disconnect_now(peer_, 0);
            enet_host_flush(host_);
        }
        if (host_)
            enet_host_destroy(host_);
        enet_deinitialize();
    }
    EnetClient(const EnetClient&) = delete;
    EnetClient& operator=(const EnetClient&) = delete;

    bool Connect(uint16_t port)
    {
        ENetAddress address = {};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, 2, 0);
        auto deadline = Clock::now() + 5s;
        ENetEvent event;
        while (peer_ && Clock::now() < deadline) {
            if (enet_host_service(host_, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                enet_host_flush(host_);  // the acknowledgement that completes the connection
                return true;
            }
        }
        return false;
    }

    // The host's own hello, which it sends first: what a stranger needs to
    // pass for the same game.
    const HelloPacket& HostHello()
    {
        if (hostHello_.protocol == 0) {
            EXPECT_TRUE(ReadHostHello()) << "no hello from the host";
        }
        return hostHello_;
    }

    void Send(const void* bytes, size_t size, bool reliable = true)
    {
        ENetPacket* packet = enet_packet_create(bytes, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(peer_, 0, packet);
        enet_host_flush(host_);
    }

    void SendHello(uint16_t protocol, const char* version, uint32_t build)
    {
        HelloPacket hello = {};
        hello.protocol = protocol;
        std::snprintf(hello.gameVersion, sizeof hello.gameVersion, "%s", version);
        hello.build = build;
        uint8_t bytes[NET_MAX_PACKET];
        Send(bytes, WriteHello(hello, bytes));
    }

    // Keeps the connection alive for a while, collecting what the host says
    // and whether it closed the connection.
    std::vector<Packet> Listen(std::chrono::milliseconds time, bool* closed)
    {
        std::vector<Packet> packets;
        auto deadline = Clock::now() + time;
        ENetEvent event;
        *closed = false;
        while (Clock::now() < deadline) {
            if (enet_host_service(host_, &event, 10) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                Packet packet;
                if (ParsePacket({event.packet->data, event.packet->dataLength}, &packet))
                    packets.push_back(packet);
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                *closed = true;
                return packets;
            }
        }
        return packets;
    }

private:
    bool ReadHostHello()
    {
        bool closed = false;
        auto deadline = Clock::now() + 3s;
        while (Clock::now() < deadline && !closed) {
            for (const Packet& packet : Listen(50ms, &closed)) {
                if (packet.type == PACKET_HELLO) {
                    hostHello_ = packet.hello;
                    return true;
                }
            }
        }
        return false;
    }

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    HelloPacket hostHello_ = {};
};

bool Refused(const std::vector<Packet>& packets, RefuseReason reason)
{
    return std::any_of(packets.begin(), packets.end(),
                       [&](const Packet& p) { return p.type == PACKET_REFUSE && p.reason == reason; });
}

// A stranger's hello, the host's own changed by `change`, is refused with
// the reason, and the host closes the connection.
void ExpectHelloRefused(uint16_t port, void (*change)(HelloPacket*), RefuseReason reason)
{
    EnetClient client;
    ASSERT_TRUE(client.Connect(port));
    HelloPacket hello = client.HostHello();
    change(&hello);
    client.SendHello(hello.protocol, hello.gameVersion, hello.build);
    bool closed = false;
    EXPECT_TRUE(Refused(client.Listen(3s, &closed), reason));
    EXPECT_TRUE(closed);
}

// An ENet connect datagram (52 bytes) with a fresh connection id, as anyone
// can send from a forged address; it is never answered.
std::vector<uint8_t> ForgedConnect(uint32_t connectId)
{
    struct [[gnu::packed]] Datagram {
        ENetProtocolHeader header;
        ENetProtocolConnect connect;
    } datagram = {};
    datagram.header.peerID = ENET_HOST_TO_NET_16(static_cast<unsigned>(ENET_PROTOCOL_MAXIMUM_PEER_ID) |
                                                 static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    datagram.header.sentTime = ENET_HOST_TO_NET_16(1);
    datagram.connect.header.command = static_cast<uint8_t>(static_cast<unsigned>(ENET_PROTOCOL_COMMAND_CONNECT) |
                                                          static_cast<unsigned>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    datagram.connect.header.channelID = 0xFF;
    datagram.connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    datagram.connect.outgoingPeerID = ENET_HOST_TO_NET_16(0);
    datagram.connect.mtu = ENET_HOST_TO_NET_32(1400);
    datagram.connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    datagram.connect.channelCount = ENET_HOST_TO_NET_32(2);
    datagram.connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    datagram.connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    datagram.connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    datagram.connect.connectID = connectId;
    static_assert(sizeof datagram == 52);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&datagram);
    return {bytes, bytes + sizeof datagram};
}

// Forged connects at `perSecond` to the port, from a thread, until stopped.
class ConnectFlood {
public:
    ConnectFlood(uint16_t port, int perSecond) : thread_([this, port, perSecond] { Run(port, perSecond); }) {}
    ~ConnectFlood()
    {
        stop_ = true;
        thread_.join();
    }
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;
    int Sent() const { return sent_; }

private:
    void Run(uint16_t port, int perSecond)
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::mt19937 random(17);
        auto next = Clock::now();
        while (!stop_) {
            std::vector<uint8_t> datagram = ForgedConnect(static_cast<uint32_t>(random()));
            if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++sent_;
            next += std::chrono::microseconds(1000000 / perSecond);
            std::this_thread::sleep_until(next);
        }
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// A figure from the session's summary line ("... name N ..."), or -1.
long Figure(const std::string& errors, const std::string& name)
{
    size_t line = errors.rfind("voltarink: session frames ");
    if (line == std::string::npos)
        return -1;
    size_t at = errors.find(" " + name + " ", line);
    if (at == std::string::npos)
        return -1;
    return std::strtol(errors.c_str() + at + name.size() + 2, nullptr, 10);
}

// The longest time between two frames in a frame log, in ms.
long LongestFrameGap(const std::string& log)
{
    std::istringstream in(log);
    long previous = -1, longest = 0, time = 0;
    while (in >> time) {
        if (previous >= 0)
            longest = std::max(longest, time - previous);
        previous = time;
    }
    return previous < 0 ? -1 : longest;
}

bool PortTaken(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return taken;
}

// How long a session plays once the honest joiner is in (frames).
constexpr const char* QUIT_AT = "VOLTARINK_NET_QUIT_AT=240";

class HostileTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostFolder_ = CopyRuntimeTree(hostTree_.path());
        joinFolder_ = CopyRuntimeTree(joinTree_.path());
    }

    ProcessOptions Game(const std::string& folder, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) const
    {
        ProcessOptions options = NetGame(folder, args);
        options.env.push_back("VOLTARINK_NET_STATS=1");
        options.env.insert(options.env.end(), env.begin(), env.end());
        // Under the address sanitizer, freed memory held back for its checks
        // would count as the game's own.
        for (std::string& entry : options.env)
            if (smallQuarantine_ && entry.starts_with("ASAN_OPTIONS="))
                entry += ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
        return options;
    }

    // The host, scripted, until its session with a joiner reaches the frame
    // (or ends), on a port of its own and with a new frame log.
    void StartHost(const std::string& quitAt = QUIT_AT)
    {
        port_ = FreeUdpPort();
        std::remove((hostTree_ / "frames").c_str());
        host_ = std::async(std::launch::async, RunProcess,
                           Game(hostFolder_, {"--host", std::to_string(port_)},
                                {quitAt, "VOLTARINK_NET_SCRIPT=1", "VOLTARINK_FRAME_LOG=" + hostTree_ / "frames"}));
        auto deadline = Clock::now() + 20s;
        while (!PortTaken(port_) && Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(PortTaken(port_)) << "the host never opened its port";
        std::this_thread::sleep_for(500ms);  // past the toolkit, into the frame loop
    }

    ProcessResult Join(std::vector<std::string> env = {}, const std::string& quitAt = QUIT_AT)
    {
        env.push_back(quitAt);
        env.push_back("VOLTARINK_NET_SCRIPT=2");
        return RunProcess(Game(joinFolder_, {"--join", "127.0.0.1:" + std::to_string(port_)}, env));
    }

    // An honest joiner gets in within 3 s and plays the same frames as the
    // host; the host's frames never stopped for more than 0.5 s.
    void ExpectAnHonestJoinerPlays(const std::string& row)
    {
        ProcessResult joiner = Join();
        ProcessResult host = host_.get();
        ASSERT_FALSE(host.timedOut || joiner.timedOut) << row << "\n" << host.errors << joiner.errors;
        EXPECT_EQ(host.exitCode, 0) << row << "\n" << host.errors;
        EXPECT_EQ(joiner.exitCode, 0) << row << "\n" << joiner.errors;
        long connectMs = Figure(joiner.errors, "connect-ms");
        std::printf("%s: the joiner was in after %ld ms\n", row.c_str(), connectMs);
        EXPECT_GE(connectMs, 0) << row << "\n" << joiner.errors;
        EXPECT_LT(connectMs, 3000) << row;
        EXPECT_EQ(Figure(host.errors, "checksum"), Figure(joiner.errors, "checksum")) << row;
        long gap = LongestFrameGap(ReadFileText(hostTree_ / "frames"));
        EXPECT_GE(gap, 0) << row << ": no frame log";
        EXPECT_LE(gap, 500) << row << ": the host's frames stopped";
        hostErrors_ = host.errors;
        hostPeakKb_ = Figure(host.errors, "peak-rss-kb");
    }

    TempDir hostTree_;
    TempDir joinTree_;
    std::string hostFolder_;
    std::string joinFolder_;
    uint16_t port_ = 0;
    std::future<ProcessResult> host_;
    std::string hostErrors_;
    long hostPeakKb_ = -1;
    bool smallQuarantine_ = false;
};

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
    {"four reliable packets of 32 MiB before the hello",
     [](uint16_t port) {
         EnetClient client;
         ASSERT_TRUE(client.Connect(port));
         std::vector<uint8_t> huge(32u << 20, 0x41);
         for (int i = 0; i < 4; ++i)
             client.Send(huge.data(), huge.size());
         bool closed = false;
         client.Listen(4s, &closed);
         EXPECT_TRUE(closed);
     },
     nullptr},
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
        for (const Row& row : ROWS) {
            if (std::strstr(row.name, "32 MiB"))
                row.stranger(port_);
        }
        std::this_thread::sleep_for(2s);
        ExpectAnHonestJoinerPlays("huge packets during a flood");
    }
    std::printf("peak resident memory: idle host %ld kB, under huge packets and a flood %ld kB\n", idleKb, hostPeakKb_);
    EXPECT_LE(hostPeakKb_, idleKb + 20 * 1024) << "idle " << idleKb << " kB";
}

}  // namespace
