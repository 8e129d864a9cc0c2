/*
 * Runs a TURN client's transactions without owning a socket: the allocation (an Allocate, then
 * Refreshes) and, for each permitted peer, a CreatePermission and a ChannelBind. Each is a
 * Transaction with its own StunRetry timer. NextToSend starts whatever is due and builds one
 * request into out_. Receive matches answers through Find, checks their integrity and passes them
 * to Answered or Refused, which schedule refreshes or learn the realm and nonce. Fail ends the
 * whole client, while a refused permission or channel only marks its peer; peer index i owns
 * channel TURN_CHANNEL_FIRST + i.
 */
#include "net/turn_client.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// An allocation shorter than this is refreshed as if it lasted this long, so
// that a server's 0 cannot make a loop of refreshes.
constexpr uint32_t SHORTEST_LIFETIME_S = 4;
// Longer ones are refreshed as if they lasted a day: times stay well inside
// the 24 days the millisecond clock's comparison reaches.
constexpr uint32_t LONGEST_LIFETIME_S = 24 * 60 * 60;

// Indexed by Job, so the array follows the enum's order from JOB_ALLOCATE to JOB_CHANNEL.
StunMethod MethodOf(uint8_t job)
{
    constexpr StunMethod METHODS[] = {TURN_ALLOCATE, TURN_REFRESH, TURN_CREATE_PERMISSION, TURN_CHANNEL_BIND};
    return METHODS[job];
}

// ("The TURN server ended the relay", 403) gives "The TURN server ended the relay (403)".
std::string WithCode(const char* text, int code)
{
    return std::string(text) + " (" + std::to_string(code) + ")";
}

}  // namespace

// Text longer than STUN_MAX_TEXT is cut to that length rather than refused.
void TurnClient::Text::Set(std::string_view text)
{
    size = std::min(text.size(), bytes.size());
    std::memcpy(bytes.data(), text.data(), size);
}

TurnClient::TurnClient(StunAddress server, std::string user, std::string password, StunRandom random)
    : server_(server), user_(std::move(user)), password_(std::move(password)), random_(std::move(random))
{
}

// The only way out of TURN_IDLE; Receive takes nothing before it.
void TurnClient::Start(uint32_t nowMs)
{
    state_ = TURN_ALLOCATING;
    Begin(&allocation_, JOB_ALLOCATE, nowMs);
}

// Signs only if a key has already been learned. A fresh id means late answers to an earlier try no
// longer match. Clears staleRetried; for a 438 retry, Refused sets it again after this call.
void TurnClient::Begin(Transaction* tx, Job job, uint32_t nowMs)
{
    tx->active = true;
    tx->job = job;
    tx->authenticated = haveKey_;
    tx->staleRetried = false;
    tx->id = NewStunTransactionId(random_);
    tx->retry.Start(nowMs);
}

// Handles a pending close first, then the allocation, starting a Refresh once refreshAtMs_ is
// reached. Then each peer's permission and channel, in index order. Returns at the first datagram,
// so the caller's loop drains everything due. Peer work waits until the allocation is Ready.
bool TurnClient::NextToSend(uint32_t nowMs, std::span<const uint8_t>* datagram)
{
    // The closing Refresh is a one-off Transaction with no retry timer, built once with LIFETIME
    // 0.
    if (closePending_) {
        closePending_ = false;
        Transaction last;
        last.job = JOB_REFRESH;
        last.authenticated = true;
        last.id = NewStunTransactionId(random_);
        Build(last, nullptr, true);
        *datagram = std::span<const uint8_t>(out_.data(), outSize_);
        return outSize_ > 0;
    }
    if (state_ == TURN_READY && !allocation_.active && StunReached(nowMs, refreshAtMs_))
        Begin(&allocation_, JOB_REFRESH, nowMs);
    if (Poll(&allocation_, nullptr, nowMs, datagram))
        return true;
    if (state_ != TURN_READY)
        return false;
    for (size_t i = 0; i < peerCount_; ++i) {
        Peer& peer = peers_[i];
        if (peer.refused)
            continue;
        // A new peer starts with the Soon flags set, so its permission and channel are both asked
        // for at once. Later ones wait for the times that Answered sets.
        if (!peer.permission.active && (peer.permissionSoon || StunReached(nowMs, peer.permissionAtMs))) {
            peer.permissionSoon = false;
            Begin(&peer.permission, JOB_PERMISSION, nowMs);
        }
        if (!peer.channel.active && (peer.channelSoon || StunReached(nowMs, peer.channelAtMs))) {
            peer.channelSoon = false;
            Begin(&peer.channel, JOB_CHANNEL, nowMs);
        }
        if (Poll(&peer.permission, &peer, nowMs, datagram) || Poll(&peer.channel, &peer, nowMs, datagram))
            return true;
        // A give-up inside Poll can fail the client, so later peers are not touched.
        if (state_ != TURN_READY)
            return false;
    }
    return false;
}

// Sends nothing once the client has failed or closed. A give-up on any transaction, even one
// peer's, fails the whole client.
bool TurnClient::Poll(Transaction* tx, const Peer* peer, uint32_t nowMs, std::span<const uint8_t>* datagram)
{
    if (!tx->active || (state_ != TURN_ALLOCATING && state_ != TURN_READY))
        return false;
    switch (tx->retry.Poll(nowMs)) {
    case StunRetry::RETRY_WAIT:
        return false;
    case StunRetry::RETRY_GIVE_UP:
        tx->active = false;
        Fail(tx->job == JOB_ALLOCATE ? "The TURN server did not answer" : "The TURN server stopped answering");
        return false;
    case StunRetry::RETRY_SEND:
        break;
    }
    Build(*tx, peer, false);
    *datagram = std::span<const uint8_t>(out_.data(), outSize_);
    return outSize_ > 0;
}

// Builds into out_, which is why a returned view lasts only until the next call. An empty build
// leaves outSize_ at 0, and the callers then report nothing to send.
void TurnClient::Build(const Transaction& tx, const Peer* peer, bool closing)
{
    StunBuilder request(MethodOf(tx.job), STUN_REQUEST, tx.id);
    switch (tx.job) {
    case JOB_ALLOCATE:
        request.AddU32(STUN_ATTR_REQUESTED_TRANSPORT, TURN_TRANSPORT_UDP);
        break;
    case JOB_REFRESH:
        if (closing)
            request.AddU32(STUN_ATTR_LIFETIME, 0);
        break;
    case JOB_CHANNEL:
        // The channel number fills the attribute's upper 16 bits: peer 2 gets TURN_CHANNEL_FIRST +
        // 2, shifted left by 16.
        request.AddU32(STUN_ATTR_CHANNEL_NUMBER,
                       static_cast<uint32_t>(TURN_CHANNEL_FIRST + (peer - peers_.data())) << 16);
        // A ChannelBind also names the peer's address, so it falls through.
        [[fallthrough]];
    case JOB_PERMISSION:
        request.AddXorAddress(STUN_ATTR_XOR_PEER_ADDRESS, peer->address);
        break;
    }
    // An unsigned request, the first Allocate, carries only the fingerprint.
    if (tx.authenticated) {
        request.AddString(STUN_ATTR_USERNAME, user_);
        request.AddString(STUN_ATTR_REALM, realm_.View());
        request.AddString(STUN_ATTR_NONCE, nonce_.View());
        request.AddIntegrity(key_);
    }
    request.AddFingerprint();
    std::span<const uint8_t> bytes = request.Bytes();
    outSize_ = bytes.size();
    std::memcpy(out_.data(), bytes.data(), outSize_);
}

bool TurnClient::Receive(std::span<const uint8_t> datagram, uint32_t nowMs, StunAddress* peer,
                         std::span<const uint8_t>* payload)
{
    *payload = {};
    if (state_ == TURN_IDLE)
        return false;
    uint16_t channel = 0;
    std::span<const uint8_t> data;
    if (ParseChannelData(datagram, &channel, &data)) {
        // Taken as soon as the ChannelBind is sent: the server may use the
        // channel before its answer arrives.
        size_t index = channel - TURN_CHANNEL_FIRST;
        // A channel number below TURN_CHANNEL_FIRST wraps to a huge index and fails the bound
        // check.
        if (index >= peerCount_ || peers_[index].refused || state_ != TURN_READY)
            return false;
        *peer = peers_[index].address;
        *payload = data;
        return true;
    }
    StunMessage m;
    if (!ParseStun(datagram, &m))
        return false;
    if (m.method == TURN_DATA && m.cls == STUN_INDICATION) {
        // Indications carry no integrity; the server lets through only the
        // addresses we asked for, and so do we.
        if (state_ == TURN_READY && m.hasPeer && m.unknownRequired == 0 && AskedFor(m.peer.ipv4)) {
            *peer = m.peer;
            *payload = m.data;
        }
        // Claimed with true even when dropped, since only this client takes Data indications.
        return true;
    }
    Peer* owner = nullptr;
    // Only responses are matched; any other class returns false.
    Transaction* tx = (m.cls == STUN_SUCCESS || m.cls == STUN_ERROR) ? Find(m, &owner) : nullptr;
    if (tx == nullptr)
        return false;
    // An answer that fails these is dropped, and the request keeps its tries:
    // a forged or damaged copy does not end it.
    if (tx->authenticated) {
        // A signed request's success needs a verifying MESSAGE-INTEGRITY. An error without one is
        // still taken, so a 438 can bring a new nonce.
        if (m.hasIntegrity ? !CheckIntegrity(datagram, m, key_) : m.cls == STUN_SUCCESS)
            return true;
    }
    // The request keeps running, and a later copy can still end it.
    if (m.cls == STUN_SUCCESS && m.unknownRequired != 0)
        return true;
    if (m.cls == STUN_SUCCESS)
        Answered(tx, owner, m, nowMs);
    else
        Refused(tx, owner, m, nowMs);
    return true;
}

// Matches on active, id and method. *peer is set to the owning peer, or nullptr when nothing
// matches; for the allocation it is left as the caller set it (Receive passes nullptr).
TurnClient::Transaction* TurnClient::Find(const StunMessage& m, Peer** peer)
{
    auto matches = [&m](const Transaction& tx) { return tx.active && tx.id == m.id && MethodOf(tx.job) == m.method; };
    if (matches(allocation_))
        return &allocation_;
    for (size_t i = 0; i < peerCount_; ++i) {
        *peer = &peers_[i];
        if (matches(peers_[i].permission))
            return &peers_[i].permission;
        if (matches(peers_[i].channel))
            return &peers_[i].channel;
    }
    *peer = nullptr;
    return nullptr;
}

// Allocate's success falls through to Refresh, so the first refresh is scheduled too. The refresh
// comes at half the clamped lifetime: 600 s gives 300000 ms, 0 clamps to 4 s and gives 2000 ms,
// and 172800 clamps to 86400.
void TurnClient::Answered(Transaction* tx, Peer* peer, const StunMessage& m, uint32_t nowMs)
{
    tx->active = false;
    switch (tx->job) {
    case JOB_ALLOCATE:
        if (!m.hasRelayed) {
            Fail("The TURN server gave no IPv4 relay address");
            return;
        }
        relayed_ = m.relayed;
        // Without XOR-MAPPED-ADDRESS, mapped() is a default StunAddress.
        mapped_ = m.hasMapped ? m.mapped : StunAddress{};
        state_ = TURN_READY;
        [[fallthrough]];
    case JOB_REFRESH: {
        uint32_t lifetime = m.hasLifetime ? m.lifetime : TURN_DEFAULT_LIFETIME_S;
        lifetime = std::clamp(lifetime, SHORTEST_LIFETIME_S, LONGEST_LIFETIME_S);
        refreshAtMs_ = nowMs + lifetime * 1000 / 2;
        break;
    }
    case JOB_PERMISSION:
        peer->permitted = true;
        peer->permissionAtMs = nowMs + TURN_PERMISSION_REFRESH_MS;
        break;
    case JOB_CHANNEL:
        peer->bound = true;
        peer->channelAtMs = nowMs + TURN_CHANNEL_REFRESH_MS;
        break;
    }
}

// Two errors retry on the same Transaction under a new id. A 401 to an unsigned Allocate that
// carries a realm and nonce derives the long-term key and retries signed. A 438 with a nonce to a
// signed request retries once.
void TurnClient::Refused(Transaction* tx, Peer* peer, const StunMessage& m, uint32_t nowMs)
{
    tx->active = false;
    bool fresh = !m.nonce.empty();
    // Only an unsigned try qualifies, so a 401 to the signed retry fails the login instead of
    // looping.
    if (m.errorCode == 401 && tx->job == JOB_ALLOCATE && !tx->authenticated && fresh && !m.realm.empty()) {
        // The first Allocate learns the realm and the nonce; the second signs.
        realm_.Set(m.realm);
        nonce_.Set(m.nonce);
        key_ = TurnLongTermKey(user_, realm_.View(), password_);
        haveKey_ = true;
        Begin(tx, JOB_ALLOCATE, nowMs);
        return;
    }
    if (m.errorCode == 438 && tx->authenticated && fresh && !tx->staleRetried) {
        nonce_.Set(m.nonce);
        Begin(tx, tx->job, nowMs);
        // Set after Begin, which clears it, so a second 438 on this try ends the transaction.
        tx->staleRetried = true;
        return;
    }
    switch (tx->job) {
    case JOB_ALLOCATE:
        Fail(WithCode(m.errorCode == 401 ? "The TURN server refused the login" : "The TURN server refused the relay",
                      m.errorCode));
        break;
    case JOB_REFRESH:
        Fail(WithCode("The TURN server ended the relay", m.errorCode));
        break;
    case JOB_PERMISSION:
    case JOB_CHANNEL:
        // Only this peer: the server may forbid some addresses of a player
        // (private ones, say) and take others.
        peer->refused = true;
        peer->permission.active = false;
        peer->channel.active = false;
        break;
    }
}

void TurnClient::Fail(std::string text)
{
    error_ = std::move(text);
    state_ = TURN_FAILED;
}

// An address already known returns whether it was refused, without adding a duplicate. Peers are
// never removed. A peer may be added while allocating; it is served once Ready.
bool TurnClient::Permit(StunAddress address)
{
    if (state_ == TURN_FAILED || state_ == TURN_CLOSED)
        return false;
    if (const Peer* known = PeerAt(address))
        return !known->refused;
    if (peerCount_ == TURN_MAX_PEERS)
        return false;
    peers_[peerCount_] = Peer{};
    peers_[peerCount_].address = address;
    ++peerCount_;
    return true;
}

// Uses ChannelData only after the ChannelBind has succeeded, and a Send indication until then.
// Returns 0 when the indication does not fit in out.
size_t TurnClient::WrapForPeer(StunAddress address, std::span<const uint8_t> payload, std::span<uint8_t> out)
{
    const Peer* peer = PeerAt(address);
    if (state_ != TURN_READY || peer == nullptr || peer->refused)
        return 0;
    if (peer->bound)
        return WriteChannelData(static_cast<uint16_t>(TURN_CHANNEL_FIRST + (peer - peers_.data())), payload, out);
    StunBuilder send(TURN_SEND, STUN_INDICATION, NewStunTransactionId(random_));
    send.AddXorAddress(STUN_ATTR_XOR_PEER_ADDRESS, address);
    send.AddBytes(STUN_ATTR_DATA, payload);
    std::span<const uint8_t> bytes = send.Bytes();
    if (bytes.empty() || bytes.size() > out.size())
        return 0;
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return bytes.size();
}

void TurnClient::Close()
{
    // The releasing Refresh is queued only when an allocation exists and a key can sign it; the
    // state becomes CLOSED either way.
    closePending_ = state_ == TURN_READY && haveKey_;
    state_ = TURN_CLOSED;
}

TurnPeerState TurnClient::peerState(StunAddress address) const
{
    const Peer* peer = PeerAt(address);
    if (peer == nullptr)
        return TURN_PEER_NONE;
    if (peer->refused)
        return TURN_PEER_REFUSED;
    return peer->permitted ? TURN_PEER_PERMITTED : TURN_PEER_PENDING;
}

const TurnClient::Peer* TurnClient::PeerAt(StunAddress address) const
{
    for (size_t i = 0; i < peerCount_; ++i)
        if (peers_[i].address == address)
            return &peers_[i];
    return nullptr;
}

// Compares only the IPv4 address, not the port, as a TURN permission covers a whole address.
bool TurnClient::AskedFor(uint32_t ipv4) const
{
    for (size_t i = 0; i < peerCount_; ++i)
        if (peers_[i].address.ipv4 == ipv4 && !peers_[i].refused)
            return true;
    return false;
}
