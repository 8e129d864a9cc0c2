/*
 * Wraps one ENet host and turns ENet's service loop into at most one Event per Poll. The host
 * either waits on a port with NET_HOST_SLOTS peer slots or joins from a single socket. Per-slot
 * state sits beside ENet's peers, indexed by peer id minus one: dropped_ hides the events of a
 * peer the game has dropped until its disconnect arrives, and opening_ lets the host reset slots
 * left half-open. Datagrams that are not ENet's reach the link through ENet's intercept hook and a
 * small global table from host to link. One of Host, OpenBound or OpenForJoin must succeed before
 * Connect, Send or SendRaw do anything.
 */
#include "net/link.h"

#include <enet/enet.h>

#include <array>
#include <cstring>

namespace {

// Channel 0 carries reliable packets and channel 1 unsequenced ones; Send picks the channel from
// its `reliable` flag.
constexpr size_t CHANNELS = 2;
constexpr uint8_t CHANNEL_RELIABLE = 0;
constexpr uint8_t CHANNEL_INPUT = 1;
// A peer silent this long is gone.
constexpr uint32_t TIMEOUT_MIN_MS = 3000;
constexpr uint32_t TIMEOUT_MAX_MS = 5000;
// Nothing larger is ours: ENet would otherwise gather a fragmented packet of
// up to 32 MiB from anyone before handing it over.
constexpr size_t MAX_PACKET_BYTES = NET_MAX_PACKET;
// Bytes a peer may have waiting in ENet's queues (out of order, or not yet
// polled): a few seconds of our traffic, and little across every slot.
constexpr size_t MAX_WAITING_BYTES = 16 * 1024;
// Each pass of Poll's loop counts here, so a flood of events from dropped peers cannot stall a
// frame; what is left waits for the next Poll.
constexpr int SKIPPED_EVENTS_PER_POLL = 64;

// A link initializes ENet at most once and remembers it in `initialized`, so its destructor makes
// exactly one matching enet_deinitialize.
bool StartEnet(bool* initialized, std::string* error)
{
    if (!*initialized && enet_initialize() != 0) {
        *error = "the network library cannot start";
        return false;
    }
    *initialized = true;
    return true;
}

// All three ways of opening apply these limits, so no host is left with ENet's far larger
// defaults.
void Bound(ENetHost* host)
{
    host->maximumPacketSize = MAX_PACKET_BYTES;
    host->maximumWaitingData = MAX_WAITING_BYTES;
}

// ENet's hook has no context of its own: the links that set a handler, by
// their host. A game has one; a test may have a few.
struct RawLink {
    ENetHost* host = nullptr;
    NetLink* link = nullptr;
};
// When all four entries are taken, SetRawHandler leaves the host's intercept unset and the handler
// is not called.
std::array<RawLink, 4> g_rawLinks;

// Clears every entry of the link, so a host about to be destroyed or replaced is never matched by
// Intercept afterwards.
void ForgetRawLink(const NetLink* link)
{
    for (RawLink& entry : g_rawLinks)
        if (entry.link == link)
            entry = {};
}

// ENet calls this for each datagram before parsing it; 1 tells ENet the datagram was consumed, and
// 0 lets ENet handle it as its own.
int Intercept(ENetHost* host, ENetEvent*)
{
    for (const RawLink& entry : g_rawLinks)
        if (entry.host == host)
            return entry.link->HandleRaw() ? 1 : 0;
    return 0;
}

// Connecting, acknowledging, disconnecting and zombie peers all count as half-open.
bool IsHalfOpen(const ENetPeer& peer)
{
    return peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_CONNECTED;
}

}  // namespace

// Close comes first so the host is destroyed while ENet is still initialized.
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
    // Zero bandwidths tell ENet not to limit either direction.
    host_ = enet_host_create(&address, NET_HOST_SLOTS, CHANNELS, 0, 0);
    if (host_ == nullptr) {
        *error = "cannot open UDP port " + std::to_string(port) + " (in use?)";
        return false;
    }
    Bound(host_);
    hosting_ = true;
    return true;
}

bool NetLink::OpenBound(std::string* error)
{
    if (!StartEnet(&initialized_, error))
        return false;
    ENetAddress address = {};
    address.host = ENET_HOST_ANY;
    address.port = 0;
    // A few places: a stranger's connect, which the session closes, leaves
    // room for the one this side opens.
    host_ = enet_host_create(&address, 4, CHANNELS, 0, 0);
    if (host_ == nullptr) {
        *error = "cannot open a UDP socket";
        return false;
    }
    Bound(host_);
    return true;
}

bool NetLink::OpenForJoin(std::string* error)
{
    if (!StartEnet(&initialized_, error))
        return false;
    // A null address leaves the socket unbound, and one slot is all a joiner needs.
    host_ = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
    if (host_ == nullptr) {
        *error = "cannot open a UDP socket";
        return false;
    }
    Bound(host_);
    return true;
}

bool NetLink::Connect(uint32_t ipv4, uint16_t port, std::string* error)
{
    ENetAddress address = {};
    address.host = ipv4;
    address.port = port;
    // Success only means the connect is queued; the Connected event comes later from Poll. A link
    // that is not open fails with the same message.
    ENetPeer* peer = host_ ? enet_host_connect(host_, &address, CHANNELS, 0) : nullptr;
    if (peer == nullptr) {
        *error = "cannot start a connection";
        return false;
    }
    enet_peer_timeout(peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    return true;
}

ENetPeer* NetLink::PeerOf(NetPeerId id) const
{
    // Ids are slot plus one, so id 1 is peers[0]; 0 and ids past peerCount give null.
    if (host_ == nullptr || id == 0 || id > host_->peerCount)
        return nullptr;
    return &host_->peers[id - 1];
}

// Only the host forgets: a joiner's own connection is bounded by its session.
void NetLink::ForgetHalfOpen()
{
    if (host_ == nullptr || !hosting_)
        return;
    // Setting the low bit keeps `now` from ever being 0, at the cost of a millisecond: 1000
    // becomes 1001.
    uint32_t now = enet_time_get() | 1;  // 0 marks a slot not half-open
    if (now == sweptAt_)
        return;
    sweptAt_ = now;
    // The second bound keeps opening_ in range whatever peerCount is.
    for (size_t slot = 0; slot < host_->peerCount && slot < NET_HOST_SLOTS; ++slot) {
        ENetPeer& peer = host_->peers[slot];
        Opening& opening = opening_[slot];
        if (!IsHalfOpen(peer)) {
            opening.since = 0;
            continue;
        }
        // A different connectID means a new attempt has reused the slot, so its clock starts
        // again.
        if (opening.since == 0 || opening.connectId != peer.connectID) {
            opening.since = now;
            opening.connectId = peer.connectID;
        } else if (now - opening.since > NET_HALF_OPEN_MS) {
            enet_peer_reset(&peer);
            opening.since = 0;
            dropped_[slot] = false;
        }
    }
}

void NetLink::Poll(Event* event)
{
    // Cleared first, so a call that finds nothing reports None, peer 0 and size 0.
    event->kind = Event::None;
    event->peer = 0;
    event->size = 0;
    if (host_ == nullptr)
        return;
    ForgetHalfOpen();
    ENetEvent e;
    // Events of dropped peers are passed over, a bounded number at a time.
    for (int passed = 0; passed < SKIPPED_EVENTS_PER_POLL && enet_host_service(host_, &e, 0) > 0; ++passed) {
        size_t slot = static_cast<size_t>(e.peer - host_->peers);
        NetPeerId id = static_cast<NetPeerId>(slot + 1);
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // A new connection in a slot ends any drop left from its previous occupant.
            dropped_[slot] = false;
            opening_[slot].since = 0;
            enet_peer_timeout(e.peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
            // ENet drops unreliable packets while round trips rise (its
            // bandwidth throttle); our inputs are a few KB a second, and a
            // stalled link that comes back must carry them all at once.
            enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                         0);
            event->kind = Event::Connected;
            event->peer = id;
            return;
        case ENET_EVENT_TYPE_RECEIVE: {
            bool wanted = !dropped_[slot];
            if (wanted) {
                event->kind = Event::Received;
                event->peer = id;
                // A packet larger than Event::data is reported with size 0 and is not copied.
                if (e.packet->dataLength <= NET_MAX_PACKET) {
                    std::memcpy(event->data, e.packet->data, e.packet->dataLength);
                    event->size = e.packet->dataLength;
                }
            }
            // The packet is destroyed on both paths; a wanted one has already been copied out.
            enet_packet_destroy(e.packet);
            if (wanted)
                return;
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            if (!dropped_[slot]) {
                event->kind = Event::Disconnected;
                event->peer = id;
                return;
            }
            // The disconnect is how a drop ends: the mark is cleared and nothing is reported.
            dropped_[slot] = false;
            break;
        default:
            break;
        }
    }
}

void NetLink::Send(NetPeerId id, std::span<const uint8_t> bytes, bool reliable)
{
    ENetPeer* peer = PeerOf(id);
    if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED || dropped_[id - 1])
        return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr)
        return;
    // ENet takes ownership only when the send succeeds, so a refused packet is destroyed here.
    if (enet_peer_send(peer, reliable ? CHANNEL_RELIABLE : CHANNEL_INPUT, packet) != 0)
        enet_packet_destroy(packet);
    // Flushed now rather than at the next Poll, so the packet leaves this frame.
    enet_host_flush(host_);
}

void NetLink::Drop(NetPeerId id)
{
    ENetPeer* peer = PeerOf(id);
    if (peer == nullptr)
        return;
    // A connected peer is disconnected after its queued packets, and its remaining events are
    // hidden until Poll sees the disconnect. Any other peer is reset at once; no disconnect event
    // follows, so no mark is left.
    if (peer->state == ENET_PEER_STATE_CONNECTED) {
        enet_peer_disconnect_later(peer, 0);
        enet_host_flush(host_);
        dropped_[id - 1] = true;
    } else {
        enet_peer_reset(peer);
        dropped_[id - 1] = false;
    }
}

void NetLink::SetRawHandler(RawHandler handler, void* context)
{
    rawHandler_ = handler;
    rawContext_ = context;
    // Unregistering first means a repeated call replaces the entry instead of adding a second one.
    // A null handler only unhooks.
    ForgetRawLink(this);
    if (host_ == nullptr)
        return;
    host_->intercept = nullptr;
    if (handler == nullptr)
        return;
    for (RawLink& entry : g_rawLinks) {
        if (entry.link == nullptr) {
            entry = RawLink{host_, this};
            host_->intercept = Intercept;
            return;
        }
    }
}

bool NetLink::HandleRaw()
{
    if (rawHandler_ == nullptr || host_ == nullptr)
        return false;
    // receivedAddress and receivedData are the host's record of the datagram ENet has just read.
    return rawHandler_(rawContext_, host_->receivedAddress.host, host_->receivedAddress.port,
                       {host_->receivedData, host_->receivedDataLength});
}

bool NetLink::SendRaw(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram)
{
    if (host_ == nullptr)
        return false;
    ENetAddress address = {};
    address.host = ipv4;
    address.port = port;
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(datagram.data());
    buffer.dataLength = datagram.size();
    // The datagram leaves from the link's own socket, so it shares the ENet traffic's port. It
    // counts as sent only when every byte was.
    return enet_socket_send(host_->socket, &address, &buffer, 1) == static_cast<int>(datagram.size());
}

uint16_t NetLink::LocalPort() const
{
    ENetAddress address = {};
    // For OpenBound this is the port the system chose.
    if (host_ == nullptr || enet_socket_get_address(host_->socket, &address) != 0)
        return 0;
    return address.port;
}

void NetLink::Close()
{
    if (host_ == nullptr)
        return;
    // Unregistered before the host is destroyed, so Intercept cannot reach it afterwards.
    ForgetRawLink(this);
    for (size_t slot = 0; slot < host_->peerCount; ++slot)
        if (host_->peers[slot].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(&host_->peers[slot], 0);
    // Destroying the host sends nothing, so the queued disconnects are flushed first.
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
    hosting_ = false;
    // The per-slot state is cleared so that a link opened again starts fresh; ENet stays
    // initialized until the destructor.
    opening_ = {};
    dropped_ = {};
    sweptAt_ = 0;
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
    // Five digits at most keep the value under 100000, so it cannot overflow. Signs and spaces
    // fail, and "080" gives 80.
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
    // "[::1]:7000" gives host "::1" and port 7000, and "[::1]" keeps the default port. An empty
    // "[]" fails.
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        *host = text.substr(1, close - 1);
        if (close + 1 == text.size())
            return !host->empty();
        // Here close + 1 is less than the size, so close + 2 is at most the size and substr cannot
        // throw.
        return text[close + 1] == ':' && ParsePort(text.substr(close + 2), port) && !host->empty();
    }
    size_t colon = text.rfind(':');
    // A second colon means a bare IPv6 address: "::1" is taken whole as the host, with the default
    // port. "name:" fails, because ParsePort refuses the empty text after the colon.
    if (colon == std::string::npos || text.find(':') != colon) {
        *host = text;
        return !host->empty();
    }
    *host = text.substr(0, colon);
    return !host->empty() && ParsePort(text.substr(colon + 1), port);
}
