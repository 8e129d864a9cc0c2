// Finding a way between two games behind NATs, on the socket the session
// plays on: this side's candidate addresses (its own, the public one a STUN
// server sees, one on a TURN relay), put into an invite code; then, with the
// friend's code, checks to every candidate at once, each an authenticated
// STUN Binding that also opens this side's NAT to the friend. The answering
// side connects the session on the first check that comes back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "net/invite.h"
#include "net/link.h"
#include "net/name_lookup.h"
#include "net/stun.h"
#include "net/stun_client.h"
#include "net/turn_port.h"

struct TraversalServers {
    std::string stunHost;  // empty: the TURN server's, or none
    uint16_t stunPort = 3478;
    std::string turnHost;  // empty: no relay
    uint16_t turnPort = 3478;
    std::string turnUser;
    std::string turnPassword;
};

class NatTraversal {
public:
    // Places to check at once: the friend's candidates, directly and through
    // our relay, and addresses its checks came from.
    static constexpr size_t MAX_TARGETS = 16;

    enum class State { Gathering, Ready, Found, Failed };

    NatTraversal() = default;
    ~NatTraversal();
    NatTraversal(const NatTraversal&) = delete;
    NatTraversal& operator=(const NatTraversal&) = delete;

    // The link is open; its socket carries the checks from now on.
    void Start(NetLink* link, const TraversalServers& servers, InviteRole role, uint32_t now);
    // The friend's code, read: checks begin (at once, or once gathering ends).
    void SetPeer(const Invite& peer, uint32_t now);
    bool HasPeer() const { return peer_.has_value(); }
    // Sends what is due and moves the relay's datagrams; once a frame.
    void Poll(uint32_t now);
    // Once the session plays: checks stop, the relay goes on carrying it.
    void Settle() { settled_ = true; }

    State state() const { return state_; }
    const std::string& Code() const { return code_; }
    const Invite& Own() const { return own_; }
    // Why a STUN or TURN server was of no use ("" when it was, or none was asked).
    const std::string& ServerNotes() const { return notes_; }
    // Found: where the session connects (the friend's address, or this
    // side's loopback port standing for it through the relay).
    uint32_t FoundAddress() const { return foundAddress_; }
    uint16_t FoundPort() const { return foundPort_; }
    bool FoundThroughRelay() const { return foundRelayed_; }
    uint32_t ChecksSent() const { return checksSent_; }

private:
    struct Target {
        uint32_t ipv4 = 0;  // network byte order
        uint16_t port = 0;
        bool relayed = false;
        bool used = false;
        bool valid = false;
        uint32_t validSince = 0;
        uint32_t lastSent = 0;
        StunTransactionId pending[2];
    };

    static bool OnDatagram(void* self, uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram);
    bool Handle(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram);
    void OnRequest(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram, const StunMessage& message);
    void OnResponse(uint32_t ipv4, uint16_t port, std::span<const uint8_t> datagram, const StunMessage& message);
    void Gather(uint32_t now);
    void FinishGathering(uint32_t now);
    void AddTargets(uint32_t now);
    Target* AddTarget(uint32_t ipv4, uint16_t port, bool relayed);
    void SendCheck(Target* target, uint32_t now);
    void Check(uint32_t now);
    void Nominate(uint32_t now);

    NetLink* link_ = nullptr;
    TraversalServers servers_;
    InviteRole role_ = InviteRole::Invite;
    State state_ = State::Gathering;
    uint32_t started_ = 0;
    Invite own_;
    std::string code_;
    std::optional<Invite> peer_;
    uint32_t peerSince_ = 0;
    std::string notes_;
    // Gathering: the servers' names, then their answers.
    NameLookup stunLookup_;
    NameLookup turnLookup_;
    bool stunAsked_ = false;
    bool turnAsked_ = false;
    StunAddress stunServer_;
    std::optional<StunBindingClient> binding_;
    TurnPort relay_;
    std::array<Target, MAX_TARGETS> targets_;
    size_t nextTarget_ = 0;
    uint32_t lastCheck_ = 0;
    uint32_t checksSent_ = 0;
    bool settled_ = false;
    uint32_t foundAddress_ = 0;
    uint16_t foundPort_ = 0;
    bool foundRelayed_ = false;
};
