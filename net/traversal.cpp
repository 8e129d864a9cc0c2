/*
 * Builds this side's invite and then runs the connectivity checks. The invite holds host
 * addresses, plus a server-reflexive address from a STUN Binding and a relayed one from a TurnPort
 * when those servers are named. Start hooks OnDatagram into the link, and Poll, called once a
 * frame, drives Gather, then Check and Nominate. Gathering ends when both servers are settled or
 * GATHER_MS has passed; FinishGathering then encodes the code and turns the friend's candidates
 * into targets. Checks are signed with the friend's token, and answers to the friend's checks with
 * our own. Only the Answer side nominates, and it prefers a direct target.
 */
#include "net/traversal.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <ctime>

#include "net/local_addresses.h"
#include "net/protocol.h"
#include "system/clock.h"
#include "system/random_bytes.h"

namespace {

// Gathering waits this long for the servers at most; a slow server leaves
// its candidate out rather than keeping the player waiting.
constexpr uint32_t GATHER_MS = 4000;
// One check every this often across every target: 20 a second while the
// friend is expected soon, 4 a second after that.
constexpr uint32_t CHECK_INTERVAL_MS = 50;
constexpr uint32_t SLOW_CHECK_INTERVAL_MS = 250;
// A check that came through is answered by one of ours at most this often.
constexpr uint32_t TRIGGER_INTERVAL_MS = 20;
// How long after SetPeer the faster CHECK_INTERVAL_MS holds; Check measures it from peerSince_.
constexpr uint32_t FAST_CHECKS_MS = 30000;
// A check answered through the relay waits this long for a direct one.
constexpr uint32_t RELAY_GRACE_MS = 1000;
// Checks go on while the friend's code is good, and no longer.
constexpr uint32_t CHECKS_MS = INVITE_LIFETIME_S * 1000;
// Passed to LocalIpv4Addresses as its count argument.
constexpr size_t HOST_CANDIDATES = 3;

// A fresh random id; FillRandomBytes fills all of id.bytes.
StunTransactionId NewTransaction()
{
    StunTransactionId id;
    FillRandomBytes(id.bytes);
    return id;
}

// The name a side's checks are addressed to: its token's first half.
std::string Ufrag(const std::array<uint8_t, 8>& token)
{
    // Eight hex digits plus the terminator, from token bytes 0 to 3: {0x0a, 0xff, 0x01, 0x20, ...}
    // gives "0aff0120".
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", token[0], token[1], token[2], token[3]);
    return text;
}

// Drops the candidate silently when the invite is full or the port is 0, or when the same address
// and port is already listed under any kind. So a STUN mapping equal to a host address keeps only
// the host entry.
void AddCandidate(Invite* invite, CandidateKind kind, uint32_t ipv4, uint16_t port)
{
    if (invite->count >= INVITE_MAX_CANDIDATES || port == 0)
        return;
    for (size_t i = 0; i < invite->count; ++i)
        if (invite->candidates[i].ipv4 == ipv4 && invite->candidates[i].port == port)
            return;
    invite->candidates[invite->count++] = InviteCandidate{kind, ipv4, port};
}

// Two games on one machine without a network still find each other on loopback.
void AddHostCandidates(Invite* invite, uint16_t port)
{
    for (uint32_t address : LocalIpv4Addresses(HOST_CANDIDATES))
        AddCandidate(invite, CandidateKind::Host, address, port);
}

}  // namespace

// Clears the raw handler that Start installed, because that handler carries this pointer, then
// abandons any name lookups still running.
NatTraversal::~NatTraversal()
{
    if (link_ != nullptr)
        link_->SetRawHandler(nullptr, nullptr);
    stunLookup_.Abandon();
    turnLookup_.Abandon();
}

// Resets our invite with a new random token, adds host candidates on the link's port, starts
// lookups for the named servers, and polls once so anything already due goes out.
void NatTraversal::Start(NetLink* link, const TraversalServers& servers, InviteRole role, uint32_t now)
{
    link_ = link;
    servers_ = servers;
    if (servers_.stunHost.empty() && !servers_.turnHost.empty()) {
        // A TURN server answers STUN's question too.
        servers_.stunHost = servers_.turnHost;
        servers_.stunPort = servers_.turnPort;
    }
    role_ = role;
    started_ = now;
    own_ = {};
    own_.protocol = NET_PROTOCOL_VERSION;
    own_.role = role;
    // The expiry is in wall-clock seconds, unlike the millisecond now used everywhere else.
    own_.expiresAt = static_cast<uint32_t>(std::time(nullptr)) + INVITE_LIFETIME_S;
    FillRandomBytes(own_.token);
    AddHostCandidates(&own_, link->LocalPort());
    link_->SetRawHandler(OnDatagram, this);
    if (!servers_.stunHost.empty()) {
        stunLookup_.Start(servers_.stunHost);
        stunAsked_ = true;
    }
    if (!servers_.turnHost.empty()) {
        turnLookup_.Start(servers_.turnHost);
        turnAsked_ = true;
    }
    state_ = State::Gathering;
    Poll(now);
}

// Restarts the check schedule from now. While gathering, targets wait for FinishGathering, so
// relayed targets are added once the relay's state is known.
void NatTraversal::SetPeer(const Invite& peer, uint32_t now)
{
    peer_ = peer;
    peerSince_ = now;
    if (state_ != State::Gathering)
        AddTargets(now);
}

void NatTraversal::Gather(uint32_t now)
{
    uint32_t address = 0;
    // Once binding_ exists the lookup has succeeded and is not polled again.
    if (stunAsked_ && !binding_) {
        switch (stunLookup_.Poll(&address)) {
        case NameLookup::State::Found:
            stunServer_ = StunAddress{address, servers_.stunPort};
            binding_.emplace();
            binding_->Start(now, NewTransaction());
            break;
        case NameLookup::State::NotFound:
        case NameLookup::State::Idle:
            notes_ += "Cannot find the STUN server " + servers_.stunHost + ". ";
            stunAsked_ = false;
            break;
        case NameLookup::State::Busy:
            break;
        }
    }
    if (binding_) {
        std::span<const uint8_t> datagram;
        // Sends everything the client has due this frame.
        while (binding_->NextToSend(now, &datagram))
            link_->SendRaw(stunServer_.ipv4, stunServer_.port, datagram);
    }
    // relay_ leaves Off once Start succeeds, so the TURN lookup is polled only until then.
    if (turnAsked_ && relay_.state() == TurnPort::State::Off) {
        switch (turnLookup_.Poll(&address)) {
        case NameLookup::State::Found: {
            std::string error;
            if (!relay_.Start(StunAddress{address, servers_.turnPort}, servers_.turnUser, servers_.turnPassword,
                              link_->LocalPort(), now, &error)) {
                notes_ += error + ". ";
                turnAsked_ = false;
            }
            break;
        }
        case NameLookup::State::NotFound:
        case NameLookup::State::Idle:
            notes_ += "Cannot find the TURN server " + servers_.turnHost + ". ";
            turnAsked_ = false;
            break;
        case NameLookup::State::Busy:
            break;
        }
    }
    // Done means nothing more is awaited from that server: it was never asked, it was dropped, or
    // it answered. Example: STUN answers at 300 ms while TURN is still allocating; gathering waits
    // until TURN is Ready or Failed, or until more than 4000 ms have passed since Start.
    bool stunDone = !stunAsked_ || (binding_ && binding_->state() != STUN_BINDING_WAITING);
    bool turnDone = !turnAsked_ || relay_.state() == TurnPort::State::Ready || relay_.state() == TurnPort::State::Failed;
    if ((stunDone && turnDone) || now - started_ > GATHER_MS)
        FinishGathering(now);
}

// Adds the mapped address only if the Binding finished, and the relayed one only if the relay is
// Ready. Otherwise it writes a note, and stops a relay that is not Ready. code_ is set only here.
void NatTraversal::FinishGathering(uint32_t now)
{
    if (binding_ && binding_->state() == STUN_BINDING_DONE)
        AddCandidate(&own_, CandidateKind::ServerReflexive, binding_->mapped().ipv4, binding_->mapped().port);
    else if (stunAsked_)
        notes_ += "The STUN server did not answer. ";
    if (relay_.state() == TurnPort::State::Ready) {
        AddCandidate(&own_, CandidateKind::Relayed, relay_.Relayed().ipv4, relay_.Relayed().port);
    } else if (turnAsked_) {
        std::string why = relay_.Error();
        notes_ += (why.empty() ? std::string("The TURN server did not answer") : why) + ". ";
        relay_.Stop();
    }
    // Lookups still Busy at the deadline are abandoned, so their answers are never used.
    stunLookup_.Abandon();
    turnLookup_.Abandon();
    code_ = EncodeInvite(own_);
    state_ = State::Ready;
    // A peer given during gathering gets its targets now.
    if (peer_)
        AddTargets(now);
}

// Returns the existing slot for this address and port, keeping its relayed flag and check state.
// Otherwise it claims the first free slot with fresh state. Returns nullptr when all MAX_TARGETS
// slots are used.
NatTraversal::Target* NatTraversal::AddTarget(uint32_t ipv4, uint16_t port, bool relayed)
{
    for (Target& target : targets_)
        if (target.used && target.ipv4 == ipv4 && target.port == port)
            return &target;
    for (Target& target : targets_) {
        if (!target.used) {
            target = Target{};
            target.used = true;
            target.ipv4 = ipv4;
            target.port = port;
            target.relayed = relayed;
            return &target;
        }
    }
    return nullptr;
}

// Adds a direct target for each of the friend's candidates. With a Ready relay it also adds a
// relayed one per candidate, at the loopback port that PortFor gives for it; a port of 0 skips
// that candidate. Repeated calls only find slots that already exist.
void NatTraversal::AddTargets(uint32_t now)
{
    for (size_t i = 0; i < peer_->count; ++i) {
        const InviteCandidate& candidate = peer_->candidates[i];
        AddTarget(candidate.ipv4, candidate.port, false);
    }
    if (relay_.state() != TurnPort::State::Ready)
        return;
    for (size_t i = 0; i < peer_->count; ++i) {
        const InviteCandidate& candidate = peer_->candidates[i];
        if (uint16_t port = relay_.PortFor(StunAddress{candidate.ipv4, candidate.port}, now))
            AddTarget(htonl(INADDR_LOOPBACK), port, true);
    }
}

// USERNAME is the friend's ufrag, a colon, then ours, and the integrity key is the friend's token;
// the friend's OnRequest checks both against its own token. The two newest ids are kept. Example:
// ids A then B are sent, and an answer to A that arrives after B still matches pending[1].
void NatTraversal::SendCheck(Target* target, uint32_t now)
{
    StunTransactionId id = NewTransaction();
    StunBuilder check(STUN_BINDING, STUN_REQUEST, id);
    check.AddString(STUN_ATTR_USERNAME, Ufrag(peer_->token) + ":" + Ufrag(own_.token));
    check.AddIntegrity(peer_->token);
    check.AddFingerprint();
    // A failed build sends nothing and leaves the target's ids and lastSent as they were.
    if (!check.Ok())
        return;
    target->pending[1] = target->pending[0];
    target->pending[0] = id;
    target->lastSent = now;
    ++checksSent_;
    link_->SendRaw(target->ipv4, target->port, check.Bytes());
}

// Sends at most one check per interval, across all targets in turn. Example: 10 s after SetPeer
// the interval is 50 ms, at 40 s it is 250 ms, and past CHECKS_MS nothing is sent. A lastCheck_ of
// 0 counts as no check yet.
void NatTraversal::Check(uint32_t now)
{
    if (!peer_ || settled_ || state_ == State::Gathering || now - peerSince_ > CHECKS_MS)
        return;
    uint32_t interval = now - peerSince_ < FAST_CHECKS_MS ? CHECK_INTERVAL_MS : SLOW_CHECK_INTERVAL_MS;
    if (lastCheck_ != 0 && now - lastCheck_ < interval)
        return;
    // The next target in turn; one that answered is checked again only by the
    // side that does not connect, to keep its NAT open until the session does.
    for (size_t tried = 0; tried < MAX_TARGETS; ++tried) {
        Target& target = targets_[nextTarget_];
        // Each slot is tried at most once, so when no target qualifies nothing is sent.
        nextTarget_ = (nextTarget_ + 1) % MAX_TARGETS;
        if (!target.used || (target.valid && role_ == InviteRole::Answer))
            continue;
        SendCheck(&target, now);
        lastCheck_ = now;
        return;
    }
}

// Only the Answer side picks, and only while Ready, so a Found result is never replaced. A valid
// direct target wins at once. A valid relayed one is taken only when no direct target is valid and
// RELAY_GRACE_MS has passed since it became valid. Example: a relayed target valid at 2000 is not
// chosen at 2999, and is chosen at 3000.
void NatTraversal::Nominate(uint32_t now)
{
    if (role_ != InviteRole::Answer || state_ != State::Ready)
        return;
    const Target* chosen = nullptr;
    for (const Target& target : targets_) {
        if (!target.used || !target.valid)
            continue;
        if (!target.relayed) {
            chosen = &target;
            break;
        }
        if (chosen == nullptr && now - target.validSince >= RELAY_GRACE_MS)
            chosen = &target;
    }
    if (chosen == nullptr)
        return;
    foundAddress_ = chosen->ipv4;
    foundPort_ = chosen->port;
    foundRelayed_ = chosen->relayed;
    state_ = State::Found;
}

void NatTraversal::Poll(uint32_t now)
{
    if (link_ == nullptr)
        return;
    // The relay is polled in every state, so it keeps carrying the session after Found or Settle.
    relay_.Poll(now);
    if (state_ == State::Gathering)
        Gather(now);
    Check(now);
    Nominate(now);
}

// self is the this pointer that Start registered with the link.
bool NatTraversal::OnDatagram(void* self, uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram)
{
    return static_cast<NatTraversal*>(self)->Handle(ipv4, port, datagram);
}

// Returns false for anything that is not STUN, leaving it to the link's other users. A STUN
// datagram is claimed with true even when it is dropped. Datagrams from the STUN server's address
// and port go to the Binding client; all others are a friend's checks or answers.
bool NatTraversal::Handle(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram)
{
    if (!LooksLikeStun(datagram))
        return false;
    StunMessage message;
    if (!ParseStun(datagram, &message) || message.method != STUN_BINDING)
        return true;
    if (binding_ && ipv4 == stunServer_.ipv4 && port == stunServer_.port) {
        binding_->Receive(datagram, PlatTime());
        return true;
    }
    if (message.cls == STUN_REQUEST)
        OnRequest(ipv4, port, datagram, message);
    else if (message.cls == STUN_SUCCESS)
        OnResponse(ipv4, port, datagram, message);
    return true;
}

// Answers only requests whose USERNAME starts with our ufrag and whose integrity verifies with our
// token. The answer carries the source address as XOR-MAPPED-ADDRESS, and it is sent even after
// Found or Settle.
void NatTraversal::OnRequest(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram,
                             const StunMessage& message)
{
    // Only a check made with this side's code is answered.
    std::string expected = Ufrag(own_.token) + ":";
    if (!message.hasIntegrity || message.username.substr(0, expected.size()) != expected ||
        !CheckIntegrity(datagram, message, own_.token))
        return;
    StunBuilder answer(STUN_BINDING, STUN_SUCCESS, message.id);
    answer.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, StunAddress{ipv4, port});
    answer.AddIntegrity(own_.token);
    answer.AddFingerprint();
    if (answer.Ok())
        link_->SendRaw(ipv4, port, answer.Bytes());
    if (!peer_ || settled_ || state_ == State::Gathering)
        return;
    // A triggered check: the friend's check just came through, so one back
    // now finds this side's NAT open too.
    bool relayed = ipv4 == htonl(INADDR_LOOPBACK) && relay_.state() == TurnPort::State::Ready;
    Target* target = AddTarget(ipv4, port, relayed);
    uint32_t now = PlatTime();
    // No triggered check goes to a target that is already valid, or within TRIGGER_INTERVAL_MS of
    // the last check to it; a fresh slot has lastSent 0.
    if (target != nullptr && !target->valid && now - target->lastSent >= TRIGGER_INTERVAL_MS)
        SendCheck(target, now);
}

void NatTraversal::OnResponse(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram,
                              const StunMessage& message)
{
    // The answer must verify with the friend's token and carry the id of one of the last two
    // checks sent to the exact address and port it came from. validSince is kept from the first
    // success, so the relay grace does not restart. Stale ids and unknown sources change nothing.
    if (!peer_ || !message.hasIntegrity || !CheckIntegrity(datagram, message, peer_->token))
        return;
    for (Target& target : targets_) {
        if (!target.used || target.ipv4 != ipv4 || target.port != port)
            continue;
        if (!(target.pending[0] == message.id) && !(target.pending[1] == message.id))
            return;
        if (!target.valid) {
            target.valid = true;
            target.validSince = PlatTime();
        }
        return;
    }
}
