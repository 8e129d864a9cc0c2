// Asking a STUN server for the public (server-reflexive) address of the very
// socket the game plays on, without touching the socket: datagrams in,
// datagrams out, time passed in. Also the retransmission schedule that the
// TURN client shares.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "net/stun.h"

// Fills the bytes with unpredictable ones (getrandom(2) in the game, a fixed
// sequence in tests).
using StunRandom = std::function<void(std::span<uint8_t>)>;
StunTransactionId NewStunTransactionId(const StunRandom& random);

// Tries of one request over UDP.
constexpr int STUN_TRIES = 6;
constexpr uint32_t STUN_FIRST_RTO_MS = 250;
// The wait doubles up to this, so that six tries end within about 3 s.
constexpr uint32_t STUN_MAX_RTO_MS = 500;
// How long the last try waits for its answer.
constexpr uint32_t STUN_LAST_WAIT_MS = 750;

// True once `now` has reached `at`, across the wrap of the millisecond clock.
inline bool StunReached(uint32_t now, uint32_t at)
{
    return static_cast<int32_t>(now - at) >= 0;
}

// When one request is (re)sent, and when it has gone unanswered.
class StunRetry {
public:
    enum Step : uint8_t { RETRY_WAIT, RETRY_SEND, RETRY_GIVE_UP };
    // The first try is due at once.
    void Start(uint32_t nowMs);
    // RETRY_SEND: a try is due now and is counted.
    Step Poll(uint32_t nowMs);

private:
    int tries_ = 0;
    uint32_t nextMs_ = 0;
};

enum StunBindingState : uint8_t { STUN_BINDING_IDLE, STUN_BINDING_WAITING, STUN_BINDING_DONE, STUN_BINDING_FAILED };

class StunBindingClient {
public:
    void Start(uint32_t nowMs, const StunTransactionId& id);
    // The request, when a (re)transmission is due; the view lasts until the
    // next call. Also notices that the last try went unanswered.
    bool NextToSend(uint32_t nowMs, std::span<const uint8_t>* datagram);
    // True when the datagram was the answer to this request (a repeated
    // answer too); anything else is left for others.
    bool Receive(std::span<const uint8_t> datagram, uint32_t nowMs);

    StunBindingState state() const { return state_; }
    // The public address, once Done.
    StunAddress mapped() const { return mapped_; }
    // For the player, once Failed.
    const std::string& error() const { return error_; }

private:
    void Fail(std::string text);

    StunBindingState state_ = STUN_BINDING_IDLE;
    StunTransactionId id_;
    StunRetry retry_;
    StunAddress mapped_;
    std::string error_;
    std::array<uint8_t, STUN_HEADER_BYTES + 8> request_{};
    size_t requestSize_ = 0;
};
