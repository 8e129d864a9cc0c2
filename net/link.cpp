#include "net/link.h"

#include <enet/enet.h>

#include <cstring>

namespace {

constexpr size_t CHANNELS = 2;
constexpr uint8_t CHANNEL_RELIABLE = 0;
constexpr uint8_t CHANNEL_INPUT = 1;
// A peer silent this long is gone.
constexpr uint32_t TIMEOUT_MIN_MS = 3000;
constexpr uint32_t TIMEOUT_MAX_MS = 5000;

bool StartEnet(bool* initialized, std::string* error)
{
    if (!*initialized && enet_initialize() != 0) {
        *error = "the network library cannot start";
        return false;
    }
    *initialized = true;
    return true;
}

}  // namespace

NetLink::~NetLink()
{
    Close();
    if (initialized_)
        enet_deinitialize();
}

bool NetLink::Host(uint16_t port, const std::string& bindAddress, std::string* error)
{
    if (!StartEnet(&initialized_, error))
        return false;
    ENetAddress address = {};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (!bindAddress.empty() && enet_address_set_host_ip(&address, bindAddress.c_str()) != 0) {
        *error = "not an address: " + bindAddress;
        return false;
    }
    host_ = enet_host_create(&address, 1, CHANNELS, 0, 0);
    if (host_ == nullptr) {
        *error = "cannot open UDP port " + std::to_string(port) + " (in use?)";
        return false;
    }
    return true;
}

bool NetLink::Join(const std::string& hostName, uint16_t port, std::string* error)
{
    if (!StartEnet(&initialized_, error))
        return false;
    host_ = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
    if (host_ == nullptr) {
        *error = "cannot open a UDP socket";
        return false;
    }
    ENetAddress address = {};
    address.port = port;
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        // The network library speaks IPv4 only.
        *error = hostName.find(':') != std::string::npos
                     ? "network play needs an IPv4 address or a host name with one, not " + hostName
                     : "cannot find host " + hostName;
        return false;
    }
    peer_ = enet_host_connect(host_, &address, CHANNELS, 0);
    if (peer_ == nullptr) {
        *error = "cannot connect to " + hostName;
        return false;
    }
    enet_peer_timeout(peer_, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    return true;
}

void NetLink::Poll(Event* event)
{
    event->kind = Event::None;
    event->size = 0;
    if (host_ == nullptr)
        return;
    ENetEvent e;
    if (enet_host_service(host_, &e, 0) <= 0)
        return;
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (peer_ != nullptr && peer_ != e.peer) {
            // One peer per session: a second one is turned away.
            enet_peer_disconnect_now(e.peer, 0);
            return;
        }
        peer_ = e.peer;
        enet_peer_timeout(peer_, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
        event->kind = Event::Connected;
        return;
    case ENET_EVENT_TYPE_RECEIVE:
        if (e.peer == peer_) {
            event->kind = Event::Received;
            if (e.packet->dataLength <= NET_MAX_PACKET) {
                std::memcpy(event->data, e.packet->data, e.packet->dataLength);
                event->size = e.packet->dataLength;
            }
        }
        enet_packet_destroy(e.packet);
        return;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer == peer_) {
            peer_ = nullptr;
            event->kind = Event::Disconnected;
        }
        return;
    default:
        return;
    }
}

void NetLink::Send(std::span<const uint8_t> bytes, bool reliable)
{
    if (peer_ == nullptr)
        return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr)
        return;
    if (enet_peer_send(peer_, reliable ? CHANNEL_RELIABLE : CHANNEL_INPUT, packet) != 0)
        enet_packet_destroy(packet);
    enet_host_flush(host_);
}

void NetLink::Close()
{
    if (host_ == nullptr)
        return;
    if (peer_ != nullptr) {
        enet_peer_disconnect_later(peer_, 0);
        enet_host_flush(host_);
        peer_ = nullptr;
    }
    enet_host_destroy(host_);
    host_ = nullptr;
}

uint64_t NetLink::BytesSent() const
{
    return host_ ? host_->totalSentData : 0;
}

uint64_t NetLink::BytesReceived() const
{
    return host_ ? host_->totalReceivedData : 0;
}

bool ParsePort(const std::string& text, uint16_t* port)
{
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port)
{
    *port = NET_DEFAULT_PORT;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        *host = text.substr(1, close - 1);
        if (close + 1 == text.size())
            return !host->empty();
        return text[close + 1] == ':' && ParsePort(text.substr(close + 2), port) && !host->empty();
    }
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {
        *host = text;
        return !host->empty();
    }
    *host = text.substr(0, colon);
    return !host->empty() && ParsePort(text.substr(colon + 1), port);
}
