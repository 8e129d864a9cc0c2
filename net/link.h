// The connections of a network session, over ENet (UDP): a host waiting on a
// port, which may hear from several peers at once while it chooses the one it
// plays with, or a joiner with its one connection to the host. Polled once a
// frame, never waiting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/protocol.h"

struct _ENetHost;
struct _ENetPeer;

// A connection of the link: 1 and up; 0 is none.
using NetPeerId = uint32_t;

// ENet peers the host keeps: one to play with, the rest for strangers in the
// handshake and for unanswered connects (whose source addresses can be
// forged) until their deadline. At a flood of 100 forged connects a second
// the deadline below holds about 160 of these; a joiner still finds one free.
constexpr size_t NET_HOST_SLOTS = 256;
// A connection that has neither finished opening nor closing this long is
// forgotten, so that nothing half-open keeps a real joiner out for longer.
constexpr uint32_t NET_HALF_OPEN_MS = 1600;

class NetLink {
public:
    NetLink() = default;
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    // Waits for peers on the port, on every local address (bindAddress
    // empty) or the one named.
    bool Host(uint16_t port, const std::string& bindAddress, std::string* error);
    // Joining: the socket first, then the connection to the IPv4 address
    // (network byte order) that a name look-up found.
    bool OpenForJoin(std::string* error);
    bool Connect(uint32_t ipv4, uint16_t port, std::string* error);
    // Joining through NATs: the socket is bound first, so that the checks
    // that find the way leave from the port the session then plays on.
    bool OpenBound(std::string* error);

    struct Event {
        enum Kind { None, Connected, Received, Disconnected } kind;
        NetPeerId peer;
        uint8_t data[NET_MAX_PACKET];
        size_t size;  // 0 for a packet too large to be ours
    };
    // The next event, without waiting; None when there is none.
    void Poll(Event* event);
    // Reliable packets arrive once and in order (the handshake); the others
    // may be lost (inputs, which are sent again until acknowledged).
    void Send(NetPeerId peer, std::span<const uint8_t> bytes, bool reliable);
    // Sends what is queued to the peer, then closes its connection. No event
    // comes from it afterwards.
    void Drop(NetPeerId peer);
    // Sends what is queued and says goodbye to every peer.
    void Close();
    bool IsOpen() const { return host_ != nullptr; }

    uint64_t BytesSent() const;
    uint64_t BytesReceived() const;

    // Datagrams that are not ENet's share its socket (STUN for finding the
    // way through NATs): the handler sees every datagram first and keeps
    // those it returns true for. Set once the link is open. The address is network byte order, the port
    // host order.
    using RawHandler = bool (*)(void* context, uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram);
    void SetRawHandler(RawHandler handler, void* context);
    bool SendRaw(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram);
    // The socket's own port (0 before it is open).
    uint16_t LocalPort() const;
    // For ENet's hook: the datagram just received, offered to the handler.
    bool HandleRaw();

private:
    _ENetPeer* PeerOf(NetPeerId id) const;
    void ForgetHalfOpen();

    _ENetHost* host_ = nullptr;
    bool initialized_ = false;
    bool hosting_ = false;
    // ENet's clock at the last look for half-open slots: once a millisecond
    // is enough, however many events a frame polls.
    uint32_t sweptAt_ = 0;
    // When each slot was first seen half-open, and the attempt it was.
    struct Opening {
        uint32_t since = 0;  // 0: not half-open
        uint32_t connectId = 0;
    };
    std::array<Opening, NET_HOST_SLOTS> opening_ = {};
    // A dropped peer's events are not reported.
    std::array<bool, NET_HOST_SLOTS> dropped_ = {};
    RawHandler rawHandler_ = nullptr;
    void* rawContext_ = nullptr;
};

// "HOST", "HOST:PORT" or "[V6HOST]:PORT"; false when the port is not 1 to 65535.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);
bool ParsePort(const std::string& text, uint16_t* port);
