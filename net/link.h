// The connection to the one peer of a session, over ENet (UDP): one host
// waiting on a port, one joiner. Polled once a frame, never waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/protocol.h"

struct _ENetHost;
struct _ENetPeer;

class NetLink {
public:
    NetLink() = default;
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    // Waits for one peer on the port, on every local address (bindAddress
    // empty) or the one named.
    bool Host(uint16_t port, const std::string& bindAddress, std::string* error);
    bool Join(const std::string& host, uint16_t port, std::string* error);

    struct Event {
        enum Kind { None, Connected, Received, Disconnected } kind;
        uint8_t data[NET_MAX_PACKET];
        size_t size;  // 0 for a packet too large to be ours
    };
    // The next event, without waiting; None when there is none.
    void Poll(Event* event);
    // Reliable packets arrive once and in order (the handshake); the others
    // may be lost (inputs, which are sent again until acknowledged).
    void Send(std::span<const uint8_t> bytes, bool reliable);
    // Sends what is queued and says goodbye to the peer.
    void Close();

    uint64_t BytesSent() const;
    uint64_t BytesReceived() const;

private:
    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    bool initialized_ = false;
};

// "HOST", "HOST:PORT" or "[V6HOST]:PORT"; false when the port is not 1 to 65535.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);
bool ParsePort(const std::string& text, uint16_t* port);
