// A relay on a TURN server (RFC 8656, UDP, long-term credentials) for when
// the two players cannot reach each other directly. Like StunBindingClient
// it owns no socket: the caller sends what NextToSend gives to server(),
// hands every datagram from server() to Receive, and wraps the game's
// datagrams for a peer with WrapForPeer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/stun.h"
#include "net/stun_client.h"

constexpr size_t TURN_MAX_PEERS = 8;
// Permissions last 5 minutes and channels 10 on the server.
constexpr uint32_t TURN_PERMISSION_REFRESH_MS = 4 * 60 * 1000;
constexpr uint32_t TURN_CHANNEL_REFRESH_MS = 9 * 60 * 1000;
// What an allocation lasts when the server does not say.
constexpr uint32_t TURN_DEFAULT_LIFETIME_S = 600;

enum TurnState : uint8_t { TURN_IDLE, TURN_ALLOCATING, TURN_READY, TURN_FAILED, TURN_CLOSED };
enum TurnPeerState : uint8_t { TURN_PEER_NONE, TURN_PEER_PENDING, TURN_PEER_PERMITTED, TURN_PEER_REFUSED };

class TurnClient {
public:
    TurnClient(StunAddress server, std::string user, std::string password, StunRandom random);

    // Asks for the allocation.
    void Start(uint32_t nowMs);
    // A request due now (a first try, a retransmission or a refresh); the
    // view lasts until the next call. Also notices requests gone unanswered.
    // Call it until it returns false.
    bool NextToSend(uint32_t nowMs, std::span<const uint8_t>* datagram);
    // False: not TURN traffic for this client (left for others). True: taken;
    // data from a peer sets *peer and *payload (a view into the datagram),
    // an empty *payload means it was control traffic.
    bool Receive(std::span<const uint8_t> datagram, uint32_t nowMs, StunAddress* peer,
                 std::span<const uint8_t>* payload);
    // A permission for the peer's address and a channel to it, asked for as
    // soon as the allocation stands and refreshed while the client lives.
    // False past TURN_MAX_PEERS, or once the client failed or closed.
    bool Permit(StunAddress peer);
    // The payload for a permitted peer: ChannelData once its channel is
    // bound, before that a Send indication. 0: nothing to send (no relay yet,
    // the peer not permitted or refused, or out too small).
    size_t WrapForPeer(StunAddress peer, std::span<const uint8_t> payload, std::span<uint8_t> out);
    // Gives the allocation back (one Refresh with LIFETIME 0, sent by the
    // next NextToSend and not retried).
    void Close();

    TurnState state() const { return state_; }
    TurnPeerState peerState(StunAddress peer) const;
    StunAddress server() const { return server_; }
    // Once Ready: the relay's address, and ours as the server sees it.
    StunAddress relayed() const { return relayed_; }
    StunAddress mapped() const { return mapped_; }
    // For the player, once Failed.
    const std::string& error() const { return error_; }

private:
    enum Job : uint8_t { JOB_ALLOCATE, JOB_REFRESH, JOB_PERMISSION, JOB_CHANNEL };
    struct Transaction {
        bool active = false;
        Job job = JOB_ALLOCATE;
        bool authenticated = false;
        // A 438 Stale Nonce is answered by one more try with the new nonce.
        bool staleRetried = false;
        StunTransactionId id;
        StunRetry retry;
    };
    struct Peer {
        StunAddress address;
        bool refused = false, permitted = false, bound = false;
        // Asked for at once when true, else at the time below.
        bool permissionSoon = true, channelSoon = true;
        uint32_t permissionAtMs = 0, channelAtMs = 0;
        Transaction permission, channel;
    };
    // A server's text (REALM, NONCE) kept in a buffer of its own.
    struct Text {
        std::array<char, STUN_MAX_TEXT> bytes{};
        size_t size = 0;
        void Set(std::string_view text);
        std::string_view View() const { return {bytes.data(), size}; }
    };

    void Begin(Transaction* tx, Job job, uint32_t nowMs);
    bool Poll(Transaction* tx, const Peer* peer, uint32_t nowMs, std::span<const uint8_t>* datagram);
    void Build(const Transaction& tx, const Peer* peer, bool closing);
    Transaction* Find(const StunMessage& m, Peer** peer);
    void Answered(Transaction* tx, Peer* peer, const StunMessage& m, uint32_t nowMs);
    void Refused(Transaction* tx, Peer* peer, const StunMessage& m, uint32_t nowMs);
    void Fail(std::string text);
    const Peer* PeerAt(StunAddress address) const;
    bool AskedFor(uint32_t ipv4) const;

    StunAddress server_;
    std::string user_, password_;
    StunRandom random_;
    TurnState state_ = TURN_IDLE;
    std::string error_;
    StunAddress relayed_, mapped_;
    Text realm_, nonce_;
    std::array<uint8_t, 16> key_{};
    bool haveKey_ = false;
    bool closePending_ = false;
    uint32_t refreshAtMs_ = 0;
    Transaction allocation_;  // the Allocate, later its Refreshes
    std::array<Peer, TURN_MAX_PEERS> peers_;
    size_t peerCount_ = 0;
    std::array<uint8_t, STUN_MAX_MESSAGE> out_{};
    size_t outSize_ = 0;
};
