// Plain UDP between the lab's namespaces, for its tests: send, receive with a
// bounded wait, learn a player's public endpoint, punch a hole.
#pragma once

#include "nat_lab.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct Endpoint {
    std::string address;
    uint16_t port = 0;
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
};

struct Datagram {
    Endpoint from;
    std::string payload;
    std::chrono::steady_clock::time_point at;
};

// A socket that closes itself.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool SendTo(int fd, const Endpoint& to, const std::string& payload);
std::optional<Datagram> Receive(int fd, std::chrono::milliseconds wait);
Endpoint LocalEndpoint(int fd);  // the port it is bound to (address as bound)

// Where `from` (a player's socket) appears to a socket in the server
// namespace: sends until the server socket hears it (bounded, for a lossy wire).
std::optional<Endpoint> SeenByServer(int from, int serverSocket, const NatLab& lab);

// Both sides send to each other's public endpoint at once, each round, until
// both have heard something; rounds * wait bounds it.
struct PunchResult {
    int aHeard = 0;          // datagrams that reached a
    int bHeard = 0;
    bool strangers = false;  // any that did not come from the other side's public endpoint
};
PunchResult Punch(int a, const Endpoint& publicA, int b, const Endpoint& publicB, int rounds,
                  std::chrono::milliseconds wait);
