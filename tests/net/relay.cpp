/*
 * Runs a lossy UDP relay on loopback in a thread of its own. The constructor binds two sockets:
 * one on a kernel-chosen port that `Port()` reports, for the joiner, and one that the host sees as
 * its peer. `Run` polls both sockets and learns the joiner's address from whatever reaches the
 * joiner side. It drops each datagram with the link's loss share, queues the rest with delay and
 * jitter, and sends each one once it is due and the relay is not held. The byte counters only
 * count what was really sent, and the destructor stops and joins the thread before it closes the
 * sockets that `Run` reads.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Fields in network byte order, as `bind` and `sendto` take them.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Port 0 lets the kernel choose; `getsockname` then reads the chosen port into `bound` when one is
// asked for. Returns -1 if the socket or the bind fails.
int BoundSocket(uint16_t port, uint16_t* bound)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    if (bound)
        *bound = ntohs(address.sin_port);
    return fd;
}

// One datagram waiting in the relay: when it may go, which way, and its bytes.
struct Datagram {
    Clock::time_point due;
    bool toHost;
    std::vector<uint8_t> bytes;
};

}  // namespace

// Binds port 0 to learn a free port, then closes the socket so a game process can bind it.
uint16_t FreeUdpPort()
{
    uint16_t port = 0;
    int fd = BoundSocket(0, &port);
    close(fd);
    return port;
}

UdpRelay::UdpRelay(uint16_t hostPort, RelayLink link, uint32_t seed)
{
    // The joiner side's port is what `Port()` reports; the host side stays unnamed, since only the
    // host's replies come to it.
    joinerSide_ = BoundSocket(0, &port_);
    hostSide_ = BoundSocket(0, nullptr);
    // The thread starts only after both sockets exist, because `Run` polls them at once.
    thread_ = std::thread(&UdpRelay::Run, this, hostPort, link, seed);
}

UdpRelay::~UdpRelay()
{
    // `Run` checks `stop_` on every round, and `poll` waits at most 1 ms, so `join` returns
    // quickly even without traffic.
    stop_ = true;
    thread_.join();
    // The sockets are closed only after the join, since `Run` uses them until it returns.
    close(joinerSide_);
    close(hostSide_);
}

void UdpRelay::Run(uint16_t hostPort, RelayLink link, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Datagram> queue;
    sockaddr_in host = Loopback(hostPort);
    sockaddr_in joiner = {};
    bool joinerKnown = false;
    Clock::time_point nextGarbage = Clock::now();
    uint8_t buffer[65536];
    while (!stop_) {
        pollfd fds[2] = {{joinerSide_, POLLIN, 0}, {hostSide_, POLLIN, 0}};
        // The 1 ms timeout lets queued datagrams go when they fall due, even while nothing
        // arrives.
        poll(fds, 2, 1);
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN))
                continue;
            sockaddr_in from = {};
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(fds[side].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                continue;
            // Side 0 is the joiner side; its latest sender becomes the address that the host's
            // replies go to.
            bool toHost = side == 0;
            if (toHost) {
                joiner = from;
                joinerKnown = true;
            }
            if (std::uniform_real_distribution<double>(0, 1)(random) < link.loss)
                continue;
            // For example, a delay of 30 ms and a jitter of 10 give 30 to 40 ms, different for
            // each datagram, so datagrams can overtake one another.
            int delay = link.delayMs + (link.jitterMs ? static_cast<int>(random() % (link.jitterMs + 1)) : 0);
            queue.push_back({Clock::now() + std::chrono::milliseconds(delay), toHost, {buffer, buffer + n}});
        }
        Clock::time_point now = Clock::now();
        for (auto it = queue.begin(); it != queue.end();) {
            // While held, nothing leaves; once released, every datagram that is due goes in the
            // same pass.
            if (it->due > now || held_) {
                ++it;
                continue;
            }
            if (it->toHost) {
                sendto(hostSide_, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&host),
                       sizeof host);
                toHost_ += it->bytes.size();
            } else if (joinerKnown) {
                sendto(joinerSide_, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&joiner),
                       sizeof joiner);
                toJoiner_ += it->bytes.size();
            }
            it = queue.erase(it);
        }
        // One random datagram of 0 to 599 bytes every 1000 / `garbagePerSecond` ms; 4 per second
        // gives one every 250 ms.
        if (link.garbagePerSecond > 0 && now >= nextGarbage) {
            // From a socket of its own: ENet takes it for another peer.
            std::vector<uint8_t> garbage(random() % 600);
            for (uint8_t& byte : garbage)
                byte = static_cast<uint8_t>(random());
            // A fresh socket each time, so each datagram comes from a new source port.
            int fd = BoundSocket(0, nullptr);
            sendto(fd, garbage.data(), garbage.size(), 0, reinterpret_cast<sockaddr*>(&host), sizeof host);
            close(fd);
            nextGarbage = now + std::chrono::milliseconds(1000 / link.garbagePerSecond);
        }
    }
}
