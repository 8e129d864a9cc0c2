/*
 * Sends and receives IPv4 UDP on plain descriptors, converting between Endpoint text and
 * sockaddr_in both ways. Receive waits in poll for a bounded time and stamps each datagram with
 * its arrival time. SeenByServer and Punch are built on SendTo and Receive: the first probes until
 * a server socket hears a player, the second exchanges datagrams both ways until both sides have
 * heard one.
 */
#include "nat_test_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Gives the dotted text and the port in host order; the zeroed buffer leaves an empty address if
// inet_ntop fails.
Endpoint FromSockaddr(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

}  // namespace

Socket::~Socket()
{
    // A negative descriptor, such as -1 from a failed socket maker, is left alone.
    if (fd_ >= 0)
        close(fd_);
}

bool SendTo(int fd, const Endpoint& to, const std::string& payload)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    // Text that is not a dotted IPv4 address fails here, before anything is sent.
    if (inet_pton(AF_INET, to.address.c_str(), &address.sin_addr) != 1)
        return false;
    // A partial send counts as failure, since the byte count must equal the payload size.
    return sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
           static_cast<ssize_t>(payload.size());
}

std::optional<Datagram> Receive(int fd, std::chrono::milliseconds wait)
{
    pollfd entry = {fd, POLLIN, 0};
    // Timeout (0) and poll error (-1) both give no datagram; a zero wait only checks what is
    // already queued.
    if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
        return std::nullopt;
    // A datagram longer than 1500 bytes is cut to this size by recvfrom.
    char buffer[1500];
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0)
        return std::nullopt;
    return Datagram{FromSockaddr(from), std::string(buffer, static_cast<size_t>(got)), Clock::now()};
}

Endpoint LocalEndpoint(int fd)
{
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return FromSockaddr(address);
}

std::optional<Endpoint> SeenByServer(int from, int serverSocket, const NatLab& lab)
{
    const Endpoint server = {lab.Address(NatLab::Server), LocalEndpoint(serverSocket).port};
    // The sender's port in the probe, e.g. "where am I 40000", keeps another socket's probe still
    // queued on the server from matching this one.
    const std::string probe = "where am I " + std::to_string(LocalEndpoint(from).port);
    // Each attempt drains the server socket until 150 ms pass with nothing, discarding other
    // datagrams, so 20 silent attempts take about 3 s.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SendTo(from, server, probe);
        while (auto heard = Receive(serverSocket, std::chrono::milliseconds(150)))
            if (heard->payload == probe)
                return heard->from;
    }
    return std::nullopt;
}

PunchResult Punch(int a, const Endpoint& publicA, int b, const Endpoint& publicB, int rounds,
                  std::chrono::milliseconds wait)
{
    PunchResult result;
    // The round loop ends early once each side has heard at least one datagram.
    for (int round = 0; round < rounds && !(result.aHeard > 0 && result.bHeard > 0); ++round) {
        SendTo(a, publicB, "punch from a");
        SendTo(b, publicA, "punch from b");
        Clock::time_point end = Clock::now() + wait;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            // duration_cast truncates, so 0.6 ms left would become a zero timeout; the +1 waits
            // out the rest. A poll with nothing ready ends the round.
            if (poll(fds, 2, static_cast<int>(left.count()) + 1) <= 0)
                break;
            // Only one datagram per socket per poll is read; any others come on later passes.
            if (auto heard = fds[0].revents ? Receive(a, std::chrono::milliseconds(0)) : std::nullopt) {
                ++result.aHeard;
                // Sticky: any datagram from another endpoint or with another payload sets
                // strangers for the whole run.
                result.strangers = result.strangers || !(heard->from == publicB && heard->payload == "punch from b");
            }
            if (auto heard = fds[1].revents ? Receive(b, std::chrono::milliseconds(0)) : std::nullopt) {
                ++result.bHeard;
                result.strangers = result.strangers || !(heard->from == publicA && heard->payload == "punch from a");
            }
        }
    }
    return result;
}
