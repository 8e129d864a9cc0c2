/*
 * Runs a TURN allocation from its own UDP socket and bridges each relayed peer to the game through
 * a loopback socket of that peer's own, connected to the game's port. Start opens the socket,
 * creates the TurnClient and sends its first request; Poll must then be called again and again.
 * Each Poll reads the server's datagrams, unwraps them through the client and passes each payload
 * out of the matching peer socket. Once the allocation is ready it also wraps what the game sent
 * to each peer socket and sends it to the server, and it always flushes the client's own queued
 * requests. Stop gives the allocation back when it is ready and closes every socket.
 */
#include "net/turn_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/turn_client.h"
#include "system/clock.h"
#include "system/random_bytes.h"

namespace {

// Datagrams moved per socket and poll, so a flood cannot hold the frame.
constexpr int DATAGRAMS_PER_POLL = 64;
// A longer UDP datagram is cut to this size by recv/recvfrom.
constexpr size_t DATAGRAM_BYTES = 2048;

sockaddr_in SocketAddress(uint32_t ipv4, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // ipv4 is taken already in network order, as callers pass htonl values and server_.ipv4 is
    // compared raw with s_addr; only the port is converted.
    address.sin_addr.s_addr = ipv4;
    address.sin_port = htons(port);
    return address;
}

int OpenUdp(uint32_t bindIpv4)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Port 0 lets the kernel choose a free port, which BoundPort reads back.
    sockaddr_in address = SocketAddress(bindIpv4, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t BoundPort(int fd)
{
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

}  // namespace

TurnPort::TurnPort() = default;

TurnPort::~TurnPort()
{
    Stop();
}

bool TurnPort::Start(StunAddress server, const std::string& user, const std::string& password, uint16_t gamePort,
                     uint32_t now, std::string* error)
{
    // Stopping first lets Start be called again: the old socket, peers and allocation are dropped
    // before their fields are reused.
    Stop();
    fd_ = OpenUdp(htonl(INADDR_ANY));
    if (fd_ < 0) {
        *error = "cannot open a socket for the relay";
        return false;
    }
    server_ = server;
    gamePort_ = gamePort;
    client_ = std::make_unique<TurnClient>(server, user, password, FillRandomBytes);
    client_->Start(now);
    // Polling at once sends the client's first request now rather than on the next frame.
    Poll(now);
    return true;
}

TurnPort::State TurnPort::state() const
{
    if (!client_)
        return State::Off;
    switch (client_->state()) {
    case TURN_READY:
        return State::Ready;
    case TURN_FAILED:
    // A closed allocation reports as Failed, the same as one that failed.
    case TURN_CLOSED:
        return State::Failed;
    default:
        return State::Allocating;
    }
}

std::string TurnPort::Error() const
{
    return client_ ? client_->error() : error_;
}

StunAddress TurnPort::Relayed() const
{
    return client_ ? client_->relayed() : StunAddress{};
}

void TurnPort::SendToServer(std::span<const uint8_t> datagram)
{
    sockaddr_in to = SocketAddress(server_.ipv4, server_.port);
    // A full socket buffer loses the datagram, as the network would.
    (void)sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
}

TurnPort::Peer* TurnPort::Find(StunAddress peer)
{
    for (Peer& place : peers_)
        if (place.fd >= 0 && place.address == peer)
            return &place;
    return nullptr;
}

uint16_t TurnPort::PortFor(StunAddress peer, uint32_t)
{
    if (state() != State::Ready)
        return 0;
    // A known peer keeps its port, so calling this on every packet opens nothing new.
    if (Peer* known = Find(peer))
        return known->loopPort;
    for (Peer& place : peers_) {
        if (place.fd >= 0)
            continue;
        // Permission is asked only once a free slot exists, so with all MAX_PEERS slots taken the
        // client is never asked.
        if (!client_->Permit(peer))
            return 0;
        int fd = OpenUdp(htonl(INADDR_LOOPBACK));
        if (fd < 0)
            return 0;
        // Connected to the game's socket: nothing else on this machine can
        // speak through the relay in its name.
        sockaddr_in game = SocketAddress(htonl(INADDR_LOOPBACK), gamePort_);
        // A connected UDP socket also takes datagrams only from the game's address, and a plain
        // send() goes to the game.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&game), sizeof game) != 0) {
            close(fd);
            return 0;
        }
        place = Peer{peer, fd, BoundPort(fd)};
        return place.loopPort;
    }
    return 0;
}

void TurnPort::FromServer(uint32_t now)
{
    uint8_t datagram[DATAGRAM_BYTES];
    for (int i = 0; i < DATAGRAMS_PER_POLL; ++i) {
        sockaddr_in from = {};
        socklen_t size = sizeof from;
        ssize_t got = recvfrom(fd_, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0)
            return;
        // Only the server speaks on this socket.
        if (from.sin_addr.s_addr != server_.ipv4 || ntohs(from.sin_port) != server_.port)
            continue;
        StunAddress peer;
        std::span<const uint8_t> payload;
        // Only relayed data with a non-empty payload goes on; anything the client rejects, and any
        // empty payload, stops here.
        if (!client_->Receive({datagram, static_cast<size_t>(got)}, now, &peer, &payload) || payload.empty())
            continue;
        // A peer the client permitted but this port has not seen yet: the
        // friend's NAT chose a new mapping for the relay.
        Peer* place = Find(peer);
        // An unknown peer gets a slot here, so its data can reach the game before the game has
        // ever addressed it; when PortFor returns 0 the payload is dropped.
        if (place == nullptr && PortFor(peer, now) != 0)
            place = Find(peer);
        if (place != nullptr)
            (void)send(place->fd, payload.data(), payload.size(), MSG_DONTWAIT);
    }
}

void TurnPort::FromGame(uint32_t)
{
    uint8_t datagram[DATAGRAM_BYTES];
    // The 64 extra bytes leave room for the wrapping the client adds around a full 2048-byte
    // datagram.
    uint8_t wrapped[DATAGRAM_BYTES + 64];
    for (Peer& place : peers_) {
        if (place.fd < 0)
            continue;
        for (int i = 0; i < DATAGRAMS_PER_POLL; ++i) {
            ssize_t got = recv(place.fd, datagram, sizeof datagram, MSG_DONTWAIT);
            if (got < 0)
                break;
            size_t size = client_->WrapForPeer(place.address, {datagram, static_cast<size_t>(got)}, wrapped);
            // A size of 0 means the client did not wrap the datagram, and it is dropped.
            if (size > 0)
                SendToServer({wrapped, size});
        }
    }
}

void TurnPort::Poll(uint32_t now)
{
    if (!client_ || fd_ < 0)
        return;
    FromServer(now);
    // The game's traffic is read only once the allocation is ready; until then it waits in the
    // peer sockets.
    if (client_->state() == TURN_READY)
        FromGame(now);
    std::span<const uint8_t> datagram;
    for (int i = 0; i < DATAGRAMS_PER_POLL && client_->NextToSend(now, &datagram); ++i)
        SendToServer(datagram);
}

void TurnPort::Stop()
{
    // The allocation is given back at once rather than left to expire.
    if (client_ && fd_ >= 0 && client_->state() == TURN_READY) {
        client_->Close();
        std::span<const uint8_t> datagram;
        // Only one datagram goes out, because the socket closes right after.
        if (client_->NextToSend(PlatTime(), &datagram))
            SendToServer(datagram);
    }
    for (Peer& place : peers_) {
        if (place.fd >= 0)
            close(place.fd);
        // The reset slot has fd -1, so Find skips it and PortFor can reuse it.
        place = {};
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    client_.reset();
}
