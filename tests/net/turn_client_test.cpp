// The TURN client against a server scripted here, on the test's own clock:
// the login, refreshes, stale nonces, errors, answers that do not hold, and
// the peers' permissions, channels and data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/turn_client.h"
#include "stun_support.h"

namespace {

constexpr const char* USER = "u";
constexpr const char* PASSWORD = "p";
constexpr const char* REALM = "test";
// The addresses the scripted server grants; the client's view of them is compared through Shown.
const StunAddress RELAYED = Address("192.0.2.50", 50000);
const StunAddress MAPPED = Address("198.51.100.4", 41000);

using Add = std::function<void(StunBuilder&)>;

// True when `part` occurs somewhere in `bytes` as one run. An empty part counts as found unless
// `bytes` is empty too.
bool Contains(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// A client and the scripted server's side of the talk.
struct TurnHarness {
    // The client under test. `now` is the harness's clock in milliseconds and is passed to every
    // call, so tests move time by assigning to it.
    TurnClient client{Address("192.0.2.1", 3478), USER, PASSWORD, CountingRandom(1)};
    uint32_t now = 1000;
    // The key the scripted server signs with. It matches the client's only when user, realm and
    // password agree, which AnswersThatDoNotHold relies on by deriving one from another password.
    std::array<uint8_t, 16> key = TurnLongTermKey(USER, REALM, PASSWORD);

    // The datagram the client wants sent at `now`, copied out. An empty result means nothing is
    // due, and loops use that as their end.
    Bytes Next()
    {
        std::span<const uint8_t> datagram;
        return client.NextToSend(now, &datagram) ? Copy(datagram) : Bytes{};
    }
    static StunMessage Read(const Bytes& bytes)
    {
        StunMessage m;
        EXPECT_TRUE(ParseStun(bytes, &m));
        return m;
    }
    // The server's answer to a request, signed with `signer` when it is not empty.
    static Bytes Reply(const Bytes& request, StunClass cls, const Add& add, std::span<const uint8_t> signer)
    {
        // The answer copies the request's method and transaction id, which is how the client
        // matches it to what it sent.
        StunMessage m = Read(request);
        StunBuilder b(m.method, cls, m.id);
        add(b);
        // Error replies pass no signer, so they go unsigned.
        if (!signer.empty())
            b.AddIntegrity(signer);
        b.AddFingerprint();
        return Copy(b.Bytes());
    }
    Bytes Ok(const Bytes& request, const Add& add = [](StunBuilder&) {})
    {
        return Reply(request, STUN_SUCCESS, add, key);
    }
    Bytes Error(const Bytes& request, int code, const char* nonce = nullptr)
    {
        // A nonce comes with the realm, as in a 401 or 438 that lets the client sign again;
        // without a nonce the error carries only its code.
        return Reply(request, STUN_ERROR, [&](StunBuilder& b) {
            b.AddErrorCode(code, "");
            if (nonce != nullptr) {
                b.AddString(STUN_ATTR_REALM, REALM);
                b.AddString(STUN_ATTR_NONCE, nonce);
            }
        }, {});
    }
    // The body of a granted Allocate: the relayed and mapped addresses and a lifetime in seconds.
    // AnswerAll also uses it as the answer to every kind of request.
    static Add Granted(uint32_t lifetime)
    {
        return [lifetime](StunBuilder& b) {
            b.AddXorAddress(STUN_ATTR_XOR_RELAYED_ADDRESS, RELAYED);
            b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, MAPPED);
            b.AddU32(STUN_ATTR_LIFETIME, lifetime);
        };
    }
    // Hands one datagram to the client at `now`. The result tells whether the client took it, and
    // the source and payload are copied out only when asked for.
    bool Feed(const Bytes& datagram, StunAddress* peer = nullptr, Bytes* payload = nullptr)
    {
        StunAddress from;
        std::span<const uint8_t> data;
        bool taken = client.Receive(datagram, now, &from, &data);
        if (peer != nullptr)
            *peer = from;
        if (payload != nullptr)
            *payload = Copy(data);
        return taken;
    }
    // Start, the 401 with the realm and nonce "n1", the signed Allocate.
    Bytes Login()
    {
        client.Start(now);
        EXPECT_TRUE(Feed(Error(Next(), 401, "n1")));
        // The signed Allocate is returned unanswered, so each test chooses its own reply.
        return Next();
    }
    void Allocate(uint32_t lifetime = 600)
    {
        ASSERT_TRUE(Feed(Ok(Login(), Granted(lifetime))));
        ASSERT_EQ(client.state(), TURN_READY);
    }
    // Every request due now, answered with success.
    std::vector<StunMethod> AnswerAll()
    {
        std::vector<StunMethod> methods;
        // Keeps taking requests until none is due at `now`, recording each method in the order
        // sent.
        for (Bytes request = Next(); !request.empty(); request = Next()) {
            methods.push_back(Read(request).method);
            EXPECT_TRUE(Feed(Ok(request, Granted(600))));
        }
        return methods;
    }
};

// Each test gets a fresh harness as its fixture; ErrorsEndItWithTheCode also builds its own
// harness for each row.
class TurnClientTest : public ::testing::Test, public TurnHarness {};

TEST_F(TurnClientTest, LogsInAndGetsTheRelay)
{
    client.Start(now);
    Bytes first = Next();
    StunMessage m = Read(first);
    EXPECT_EQ(m.method, TURN_ALLOCATE);
    // The first Allocate goes unsigned; the realm and nonce in the 401 are what let the second one
    // be signed.
    EXPECT_FALSE(m.hasIntegrity);
    EXPECT_TRUE(Contains(first, Hex("00190004 11000000")));  // REQUESTED-TRANSPORT: UDP
    ASSERT_TRUE(Feed(Error(first, 401, "n1")));

    Bytes second = Next();
    StunMessage signed_ = Read(second);
    EXPECT_EQ(signed_.method, TURN_ALLOCATE);
    // The signed request is a new transaction, not a resend of the first.
    EXPECT_FALSE(signed_.id == m.id);
    EXPECT_EQ(signed_.username, USER);
    EXPECT_EQ(signed_.realm, REALM);
    EXPECT_EQ(signed_.nonce, "n1");
    EXPECT_TRUE(CheckIntegrity(second, signed_, key));
    EXPECT_TRUE(Contains(second, Hex("00190004 11000000")));

    ASSERT_TRUE(Feed(Ok(second, Granted(600))));
    EXPECT_EQ(client.state(), TURN_READY);
    EXPECT_EQ(Shown(client.relayed()), Shown(RELAYED));
    EXPECT_EQ(Shown(client.mapped()), Shown(MAPPED));
    // Once the client is ready, nothing more is due at the same moment.
    EXPECT_TRUE(Next().empty());
}

TEST_F(TurnClientTest, RefreshesAtHalfTheLifetime)
{
    Allocate(600);
    uint32_t granted = now;
    // A 600 s lifetime puts the refresh at 300000 ms, half of it; one millisecond earlier nothing
    // is sent.
    now = granted + 299999;
    EXPECT_TRUE(Next().empty());
    now = granted + 300000;
    Bytes refresh = Next();
    StunMessage m = Read(refresh);
    EXPECT_EQ(m.method, TURN_REFRESH);
    EXPECT_TRUE(CheckIntegrity(refresh, m, key));
    now += 10;
    // The refresh answer grants 60 s, so the next refresh is due 30000 ms after this answer
    // arrived.
    ASSERT_TRUE(Feed(Ok(refresh, [](StunBuilder& b) { b.AddU32(STUN_ATTR_LIFETIME, 60); })));
    uint32_t refreshed = now;
    now = refreshed + 29999;
    EXPECT_TRUE(Next().empty());
    now = refreshed + 30000;
    EXPECT_EQ(Read(Next()).method, TURN_REFRESH);
}

TEST_F(TurnClientTest, AStaleNonceIsRetriedOncePerRequest)
{
    Bytes signed_ = Login();
    ASSERT_TRUE(Feed(Error(signed_, 438, "n2")));
    Bytes retry = Next();
    StunMessage m = Read(retry);
    EXPECT_EQ(m.nonce, "n2");
    // The retry with the new nonce is also a new transaction.
    EXPECT_FALSE(m.id == Read(signed_).id);
    EXPECT_TRUE(CheckIntegrity(retry, m, key));
    ASSERT_TRUE(Feed(Ok(retry, Granted(600))));
    ASSERT_EQ(client.state(), TURN_READY);

    // Every refresh may meet a new nonce once.
    for (int refresh = 0; refresh < 2; ++refresh) {
        now += 300000;
        Bytes request = Next();
        // Each refresh meets one 438, and its retry with the new nonce succeeds, so the single
        // allowance holds for each request anew.
        ASSERT_TRUE(Feed(Error(request, 438, refresh == 0 ? "n3" : "n4")));
        ASSERT_TRUE(Feed(Ok(Next(), Granted(600))));
        EXPECT_EQ(client.state(), TURN_READY);
    }

    // A second 438 in a row ends it.
    now += 300000;
    ASSERT_TRUE(Feed(Error(Next(), 438, "n5")));
    // The retry of that same refresh meets another 438, which fails the client with that code.
    ASSERT_TRUE(Feed(Error(Next(), 438, "n6")));
    EXPECT_EQ(client.state(), TURN_FAILED);
    EXPECT_EQ(client.error(), "The TURN server ended the relay (438)");
}

TEST_F(TurnClientTest, ErrorsEndItWithTheCode)
{
    // Each row runs on a fresh harness: an action that drives the client to failure, paired with
    // the error text it must end with.
    const std::pair<std::function<void(TurnHarness&)>, const char*> rows[] = {
        {[](TurnHarness& t) { t.Feed(t.Error(t.Login(), 401, "n2")); }, "The TURN server refused the login (401)"},
        {[](TurnHarness& t) { t.Feed(t.Error(t.Login(), 486)); }, "The TURN server refused the relay (486)"},
        {[](TurnHarness& t) {
             // A 401 without realm or nonce gives the client nothing to sign with, so the login is
             // refused at once.
             t.client.Start(t.now);
             t.Feed(t.Error(t.Next(), 401));
         },
         "The TURN server refused the login (401)"},
        {[](TurnHarness& t) {
             t.client.Start(t.now);
             // Sixty-one calls 50 ms apart cover 3000 ms with no answer; by then the client must
             // have given up.
             for (uint32_t step = 0; step <= 3000; step += 50, t.now += 50)
                 t.Next();
         },
         "The TURN server did not answer"},
    };
    for (const auto& [act, text] : rows) {
        SCOPED_TRACE(text);
        TurnHarness t;
        act(t);
        EXPECT_EQ(t.client.state(), TURN_FAILED);
        EXPECT_EQ(t.client.error(), text);
        // A failed client has nothing more to send.
        EXPECT_TRUE(t.Next().empty());
    }
}

TEST_F(TurnClientTest, AnswersThatDoNotHoldAreDropped)
{
    Bytes request = Login();
    std::array<uint8_t, 16> otherKey = TurnLongTermKey(USER, REALM, "q");
    StunMessage m = Read(request);
    // A success with the right id but another method, then one with the right method but an id
    // never sent.
    StunBuilder otherMethod(TURN_REFRESH, STUN_SUCCESS, m.id);
    StunBuilder otherId(TURN_ALLOCATE, STUN_SUCCESS, NewStunTransactionId(CountingRandom(200)));
    const std::pair<const char*, Bytes> dropped[] = {
        {"signed with another key", Reply(request, STUN_SUCCESS, Granted(600), otherKey)},
        {"not signed", Reply(request, STUN_SUCCESS, Granted(600), {})},
        {"an error signed with another key", Reply(request, STUN_ERROR,
                                                   [](StunBuilder& b) { b.AddErrorCode(486, ""); }, otherKey)},
        {"an attribute it must understand and does not",
         Ok(request, [](StunBuilder& b) { Granted(600)(b); b.AddU32(0x0030, 0); })},
    };
    for (const auto& [name, answer] : dropped) {
        // These match the pending transaction, so Feed reports them taken, yet each fails a check
        // and the state stays allocating.
        EXPECT_TRUE(Feed(answer)) << name;
        EXPECT_EQ(client.state(), TURN_ALLOCATING) << name;
    }
    // Answers that match no pending transaction, and four bytes that are not a STUN message, are
    // not taken at all.
    EXPECT_FALSE(Feed(Copy(otherMethod.Bytes())));
    EXPECT_FALSE(Feed(Copy(otherId.Bytes())));
    EXPECT_FALSE(Feed(Hex("00000000")));
    // The request still stands, and its true answer is taken.
    EXPECT_TRUE(Feed(Ok(request, Granted(600))));
    EXPECT_EQ(client.state(), TURN_READY);
}

TEST_F(TurnClientTest, UpToEightPeersEachWithAPermissionAndAChannel)
{
    // Peers may be listed before the relay exists, up to TURN_MAX_PEERS of them.
    for (uint16_t i = 0; i < TURN_MAX_PEERS; ++i)
        EXPECT_TRUE(client.Permit(Address("203.0.113.1", static_cast<uint16_t>(7000 + i))));
    // One more distinct peer is refused, while listing a peer that is already present still
    // returns true.
    EXPECT_FALSE(client.Permit(Address("203.0.113.1", 8000)));
    EXPECT_TRUE(client.Permit(Address("203.0.113.1", 7003)));
    Allocate();
    // After allocation each peer gets its CreatePermission followed at once by its ChannelBind, in
    // the order the peers were listed, with channel numbers counting up from TURN_CHANNEL_FIRST.
    for (uint16_t i = 0; i < TURN_MAX_PEERS; ++i) {
        SCOPED_TRACE(i);
        Bytes permission = Next();
        Bytes channel = Next();
        StunMessage p = Read(permission);
        StunMessage c = Read(channel);
        EXPECT_EQ(p.method, TURN_CREATE_PERMISSION);
        EXPECT_EQ(Shown(p.peer), "203.0.113.1:" + std::to_string(7000 + i));
        EXPECT_TRUE(CheckIntegrity(permission, p, key));
        EXPECT_EQ(c.method, TURN_CHANNEL_BIND);
        EXPECT_EQ(c.channel, TURN_CHANNEL_FIRST + i);
        EXPECT_EQ(Shown(c.peer), Shown(p.peer));
        EXPECT_TRUE(CheckIntegrity(channel, c, key));
    }
    EXPECT_TRUE(Next().empty());
}

TEST_F(TurnClientTest, DataBothWaysBeforeAndAfterTheChannel)
{
    StunAddress peer = Address("203.0.113.7", 9000);
    Bytes game = Hex("0102030405");
    uint8_t out[STUN_MAX_MESSAGE];
    ASSERT_TRUE(client.Permit(peer));
    EXPECT_EQ(client.WrapForPeer(peer, game, out), 0u);  // no relay yet
    Allocate();
    // Both requests stay unanswered, so the data below goes out before permission and channel are
    // confirmed.
    Bytes permission = Next();
    Bytes channel = Next();

    // Before the channel: a Send indication.
    size_t size = client.WrapForPeer(peer, game, out);
    // The message's views point into these bytes, which must outlive it.
    Bytes wrapped(out, out + size);
    StunMessage send = Read(wrapped);
    EXPECT_EQ(send.method, TURN_SEND);
    EXPECT_EQ(send.cls, STUN_INDICATION);
    EXPECT_EQ(Shown(send.peer), Shown(peer));
    EXPECT_EQ(Copy(send.data), game);
    // A peer that was never listed gets nothing wrapped, even at the same address with another
    // port.
    EXPECT_EQ(client.WrapForPeer(Address("203.0.113.7", 9001), game, out), 0u);

    StunAddress from;
    Bytes payload;
    // Builds a Data indication from the server that carries `bytes` from `source`.
    auto data = [](StunAddress source, const Bytes& bytes) {
        StunBuilder b(TURN_DATA, STUN_INDICATION, NewStunTransactionId(CountingRandom(90)));
        b.AddXorAddress(STUN_ATTR_XOR_PEER_ADDRESS, source);
        b.AddBytes(STUN_ATTR_DATA, bytes);
        return Copy(b.Bytes());
    };
    ASSERT_TRUE(Feed(data(peer, game), &from, &payload));
    EXPECT_EQ(Shown(from), Shown(peer));
    EXPECT_EQ(payload, game);
    // Data from an address that is not listed is taken, but it yields no payload.
    ASSERT_TRUE(Feed(data(Address("203.0.113.8", 9000), game), &from, &payload));
    EXPECT_TRUE(payload.empty());
    // The server may use the channel before its answer arrives.
    ASSERT_TRUE(Feed(Hex("4000 0002 aabb"), &from, &payload));
    EXPECT_EQ(Shown(from), Shown(peer));
    EXPECT_EQ(payload, Hex("aabb"));
    // The next channel number is bound to no peer, so this frame is not taken.
    EXPECT_FALSE(Feed(Hex("4001 0002 aabb")));

    ASSERT_TRUE(Feed(Ok(permission)));
    ASSERT_TRUE(Feed(Ok(channel)));
    // Once the permission and the channel are answered, the peer is permitted and wrapping
    // switches to channel frames.
    EXPECT_EQ(client.peerState(peer), TURN_PEER_PERMITTED);
    size = client.WrapForPeer(peer, game, out);
    // The frame is a four-byte header followed by the five game bytes, nine bytes in all.
    EXPECT_EQ(Bytes(out, out + size), Hex("4000 0005 0102030405"));
    // Eight bytes cannot hold those nine, so nothing is written and 0 comes back.
    EXPECT_EQ(client.WrapForPeer(peer, game, std::span<uint8_t>(out, 8)), 0u);
}

TEST_F(TurnClientTest, KeepsPermissionsChannelsAndTheAllocation)
{
    ASSERT_TRUE(client.Permit(Address("203.0.113.7", 9000)));
    Allocate(600);
    uint32_t start = now;
    std::vector<std::pair<uint32_t, StunMethod>> sent;
    // Steps a simulated 600 s in 1 s ticks, answering every request with success and noting when
    // each one was sent.
    for (uint32_t t = 0; t <= 600000; t += 1000) {
        now = start + t;
        for (StunMethod method : AnswerAll())
            sent.emplace_back(t, method);
    }
    // A permission every 240 s, a ChannelBind again at 540 s, and an allocation refresh every 300
    // s, which is half of the 600 s lifetime.
    const std::vector<std::pair<uint32_t, StunMethod>> expected = {
        {0, TURN_CREATE_PERMISSION},      {0, TURN_CHANNEL_BIND},      {240000, TURN_CREATE_PERMISSION},
        {300000, TURN_REFRESH},           {480000, TURN_CREATE_PERMISSION}, {540000, TURN_CHANNEL_BIND},
        {600000, TURN_REFRESH},
    };
    EXPECT_EQ(sent, expected);
}

TEST_F(TurnClientTest, ARefusedPeerLeavesTheOthers)
{
    StunAddress refused = Address("10.0.0.2", 9000);
    StunAddress taken = Address("203.0.113.7", 9000);
    ASSERT_TRUE(client.Permit(refused));
    ASSERT_TRUE(client.Permit(taken));
    Allocate();
    Bytes permission = Next();
    Bytes channel = Next();
    // The 403 refuses only this peer's permission; the allocation stays.
    ASSERT_TRUE(Feed(Error(permission, 403)));
    // The refused peer's ChannelBind is no longer waited for.
    EXPECT_FALSE(Feed(Ok(channel)));
    // The other peer's requests are answered, so it reaches the permitted state.
    AnswerAll();
    EXPECT_EQ(client.state(), TURN_READY);
    EXPECT_EQ(client.peerState(refused), TURN_PEER_REFUSED);
    EXPECT_EQ(client.peerState(taken), TURN_PEER_PERMITTED);
    // A refused peer cannot be listed again and gets nothing wrapped.
    EXPECT_FALSE(client.Permit(refused));
    uint8_t out[64];
    EXPECT_EQ(client.WrapForPeer(refused, Hex("01"), out), 0u);
    EXPECT_NE(client.WrapForPeer(taken, Hex("01"), out), 0u);
}

TEST_F(TurnClientTest, CloseGivesTheAllocationBackOnce)
{
    Allocate();
    // Close queues a single signed Refresh with lifetime 0; the lines below check it.
    client.Close();
    Bytes last = Next();
    StunMessage m = Read(last);
    EXPECT_EQ(m.method, TURN_REFRESH);
    EXPECT_TRUE(m.hasLifetime);
    EXPECT_EQ(m.lifetime, 0u);
    EXPECT_TRUE(CheckIntegrity(last, m, key));
    now += 100000;
    // The closing Refresh is not resent, even after 100 s without an answer.
    EXPECT_TRUE(Next().empty());
    EXPECT_EQ(client.state(), TURN_CLOSED);
    // After Close no peer can be added.
    EXPECT_FALSE(client.Permit(Address("203.0.113.7", 9000)));
}

}  // namespace
