// A TURN relay the game's link reaches as if it were the peer: ENet cannot
// wrap its own datagrams, so each peer address behind the relay gets a
// socket on 127.0.0.1 of its own. What the game sends there goes to the
// relay server wrapped for that peer; what the server relays from the peer
// comes to the game from that socket. The allocation itself is made from a
// socket of this port's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "net/stun.h"

class TurnClient;

class TurnPort {
public:
    // Peers the relay carries at most: the friend's candidates and the
    // addresses its checks came from.
    static constexpr size_t MAX_PEERS = 8;

    TurnPort();
    ~TurnPort();
    TurnPort(const TurnPort&) = delete;
    TurnPort& operator=(const TurnPort&) = delete;

    // Opens the socket and starts the allocation; the game's link listens on
    // 127.0.0.1:gamePort (or on every address).
    bool Start(StunAddress server, const std::string& user, const std::string& password, uint16_t gamePort,
               uint32_t now, std::string* error);
    // Moves what waits, both ways, and sends the client's own requests.
    void Poll(uint32_t now);

    enum class State { Off, Allocating, Ready, Failed };
    State state() const;
    std::string Error() const;
    StunAddress Relayed() const;

    // The loopback port that stands for the peer (made and permitted on first
    // use); 0 when every place is taken or the relay is not ready.
    uint16_t PortFor(StunAddress peer, uint32_t now);

    void Stop();

private:
    struct Peer {
        StunAddress address;
        int fd = -1;
        uint16_t loopPort = 0;
    };
    void SendToServer(std::span<const uint8_t> datagram);
    void FromServer(uint32_t now);
    void FromGame(uint32_t now);
    Peer* Find(StunAddress peer);

    std::unique_ptr<TurnClient> client_;
    int fd_ = -1;
    StunAddress server_;
    uint16_t gamePort_ = 0;
    std::array<Peer, MAX_PEERS> peers_;
    std::string error_;
};
