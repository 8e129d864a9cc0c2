// A UDP relay on 127.0.0.1 between a joiner and a host, with delay, jitter
// and loss of its own, counting the bytes each way. It can also throw random
// datagrams at the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

struct RelayLink {
    int delayMs = 0;   // one way
    int jitterMs = 0;  // added to the delay, 0 to this, per datagram
    double loss = 0;   // share of datagrams dropped, each way
    int garbagePerSecond = 0;
};

class UdpRelay {
public:
    // Forwards what reaches Port() to 127.0.0.1:hostPort and back.
    UdpRelay(uint16_t hostPort, RelayLink link, uint32_t seed);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;
    uint16_t Port() const { return port_; }
    uint64_t BytesToHost() const { return toHost_; }
    uint64_t BytesToJoiner() const { return toJoiner_; }
    // While held, datagrams wait in the relay; released, they go at once, as
    // after a stalled link or a process that got no processor for a while.
    void Hold(bool held) { held_ = held; }

private:
    void Run(uint16_t hostPort, RelayLink link, uint32_t seed);

    int joinerSide_ = -1;
    int hostSide_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> toHost_{0};
    std::atomic<uint64_t> toJoiner_{0};
    std::thread thread_;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeUdpPort();
