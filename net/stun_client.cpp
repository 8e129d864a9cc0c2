/*
 * Drives one STUN Binding request without owning a socket. The caller passes datagrams and the
 * time in, StunRetry decides when the prebuilt request goes out, and Receive matches answers by
 * method, transaction id and response class. Nothing happens before Start; after it, NextToSend
 * and Receive move the state from WAITING to DONE or FAILED.
 */
#include "net/stun_client.h"

#include <algorithm>
#include <cstring>
#include <utility>

StunTransactionId NewStunTransactionId(const StunRandom& random)
{
    StunTransactionId id;
    random(id.bytes);
    return id;
}

void StunRetry::Start(uint32_t nowMs)
{
    tries_ = 0;
    nextMs_ = nowMs;
}

StunRetry::Step StunRetry::Poll(uint32_t nowMs)
{
    if (!StunReached(nowMs, nextMs_))
        return RETRY_WAIT;
    if (tries_ == STUN_TRIES)
        return RETRY_GIVE_UP;
    ++tries_;
    // Counted from now, not from when the try was due: a caller that polls
    // late still leaves each try its whole wait.
    uint32_t wait = tries_ == STUN_TRIES ? STUN_LAST_WAIT_MS
                                         : std::min(STUN_FIRST_RTO_MS << (tries_ - 1), STUN_MAX_RTO_MS);
    // With these constants the six waits are 250, 500, 500, 500, 500 and 750 ms, 3 s in all before
    // RETRY_GIVE_UP.
    nextMs_ = nowMs + wait;
    return RETRY_SEND;
}

void StunBindingClient::Start(uint32_t nowMs, const StunTransactionId& id)
{
    id_ = id;
    mapped_ = {};
    error_.clear();
    // FINGERPRINT tells our messages from the game's on the shared socket.
    StunBuilder request(STUN_BINDING, STUN_REQUEST, id);
    request.AddFingerprint();
    std::span<const uint8_t> bytes = request.Bytes();
    // The request is only a header and FINGERPRINT, which fits in request_; copying it there keeps
    // the view from NextToSend valid after the builder is gone.
    requestSize_ = std::min(bytes.size(), request_.size());
    std::memcpy(request_.data(), bytes.data(), requestSize_);
    retry_.Start(nowMs);
    state_ = STUN_BINDING_WAITING;
}

bool StunBindingClient::NextToSend(uint32_t nowMs, std::span<const uint8_t>* datagram)
{
    if (state_ != STUN_BINDING_WAITING)
        return false;
    switch (retry_.Poll(nowMs)) {
    case StunRetry::RETRY_WAIT:
        return false;
    case StunRetry::RETRY_GIVE_UP:
        // This happens once the last try's wait has run out.
        Fail("The STUN server did not answer");
        return false;
    case StunRetry::RETRY_SEND:
        break;
    }
    *datagram = std::span<const uint8_t>(request_.data(), requestSize_);
    return true;
}

bool StunBindingClient::Receive(std::span<const uint8_t> datagram, uint32_t)
{
    StunMessage m;
    if (state_ == STUN_BINDING_IDLE || !ParseStun(datagram, &m) || m.method != STUN_BINDING || !(m.id == id_) ||
        (m.cls != STUN_SUCCESS && m.cls != STUN_ERROR))
        return false;
    // A repeated answer after DONE or FAILED is still claimed but changes nothing.
    if (state_ != STUN_BINDING_WAITING)
        return true;
    if (m.cls == STUN_ERROR) {
        Fail("The STUN server refused the request (" + std::to_string(m.errorCode) + ")");
    } else if (m.unknownRequired != 0) {
        // An answer we cannot fully understand is dropped; a retry may fare better.
    } else if (!m.hasMapped) {
        Fail("The STUN server answered without an IPv4 address");
    } else {
        mapped_ = m.mapped;
        state_ = STUN_BINDING_DONE;
    }
    return true;
}

void StunBindingClient::Fail(std::string text)
{
    error_ = std::move(text);
    state_ = STUN_BINDING_FAILED;
}
