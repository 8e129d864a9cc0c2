// What the hosting-game tests against strangers share: an ENet client of the
// test's own, forged connects from raw UDP, the figures a session prints, and
// a fixture with a scripted host and an honest joiner in run-time trees.
#pragma once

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
#include <future>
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

inline bool Refused(const std::vector<Packet>& packets, RefuseReason reason)
{
    return std::any_of(packets.begin(), packets.end(),
                       [&](const Packet& p) { return p.type == PACKET_REFUSE && p.reason == reason; });
}

// A stranger's hello, the host's own changed by `change`, is refused with
// the reason, and the host closes the connection.
inline void ExpectHelloRefused(uint16_t port, void (*change)(HelloPacket*), RefuseReason reason)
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
inline std::vector<uint8_t> ForgedConnect(uint32_t connectId)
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

// Four reliable packets of 32 MiB before the hello: the host drops the peer
// without gathering them.
inline void SendHugePackets(uint16_t port)
{
    EnetClient client;
    ASSERT_TRUE(client.Connect(port));
    std::vector<uint8_t> huge(32u << 20, 0x41);
    for (int i = 0; i < 4; ++i)
        client.Send(huge.data(), huge.size());
    bool closed = false;
    client.Listen(4s, &closed);
    EXPECT_TRUE(closed);
}

// A figure from the session's summary line ("... name N ..."), or -1.
inline long Figure(const std::string& errors, const std::string& name)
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
inline long LongestFrameGap(const std::string& log)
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

inline bool PortTaken(uint16_t port)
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
inline constexpr const char* QUIT_AT = "VOLTARINK_NET_QUIT_AT=240";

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
