// The STUN Binding client on a clock of the test's own: when it sends, when
// it gives up, and which answers it takes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "net/stun_client.h"
#include "stun_support.h"

namespace {

// Every millisecond from the start until a second past the last wait: the
// times of the requests sent, and the first time it was Failed.
struct Unanswered {
    // Request times are kept as offsets from the start, not clock readings, so runs that begin at
    // different clock values can be compared with one expected list.
    std::vector<uint32_t> sends;
    // This stays 0 when the client is never seen in the Failed state during the loop.
    uint32_t failedAt = 0;
};

// The client is polled once per millisecond at start + t. Unsigned arithmetic lets that clock wrap
// past zero. Polling stops once the state leaves Waiting or after 4000 ticks, which is a second
// past the expected 3000.
Unanswered RunUnanswered(uint32_t start)
{
    StunBindingClient client;
    client.Start(start, {});
    Unanswered run;
    // The state is checked before each tick, so the tick on which NextToSend switches to Failed is
    // the last one run, and failedAt records exactly that tick.
    for (uint32_t t = 0; t < 4000 && client.state() == STUN_BINDING_WAITING; ++t) {
        std::span<const uint8_t> datagram;
        if (client.NextToSend(start + t, &datagram))
            run.sends.push_back(t);
        if (client.state() == STUN_BINDING_FAILED)
            run.failedAt = t;
    }
    return run;
}

TEST(StunBindingTest, SixTriesThenFailedWithinThreeSeconds)
{
    // The clock may be anywhere, also just before it wraps.
    for (uint32_t start : {0u, 123456u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        Unanswered run = RunUnanswered(start);
        // The gaps are 250 ms, then 500 ms four times, then 750 ms of waiting after the sixth
        // send: 2250 + 750 = 3000.
        EXPECT_EQ(run.sends, (std::vector<uint32_t>{0, 250, 750, 1250, 1750, 2250}));
        EXPECT_EQ(run.failedAt, 3000u);
    }
    // Polling only every 250 ms still reaches Failed by 3000. After that, no further request is
    // ever sent, even much later.
    StunBindingClient client;
    client.Start(0, {});
    std::span<const uint8_t> datagram;
    for (uint32_t t = 0; t <= 3000; t += 250)
        client.NextToSend(t, &datagram);
    EXPECT_EQ(client.state(), STUN_BINDING_FAILED);
    EXPECT_EQ(client.error(), "The STUN server did not answer");
    EXPECT_FALSE(client.NextToSend(10000, &datagram));
}

TEST(StunBindingTest, ALatePollStillWaitsTheWholeInterval)
{
    StunBindingClient client;
    client.Start(0, {});
    std::span<const uint8_t> datagram;
    ASSERT_TRUE(client.NextToSend(0, &datagram));
    // The next request was due at 250 but is sent at 900. The following 500 ms interval counts
    // from 900, not from 250, so 1399 is too early and 1400 is due.
    ASSERT_TRUE(client.NextToSend(900, &datagram));  // due at 250
    EXPECT_FALSE(client.NextToSend(1399, &datagram));
    EXPECT_TRUE(client.NextToSend(1400, &datagram));
}

TEST(StunBindingTest, TheRequestIsABindingWithAFingerprint)
{
    // The fixed seed makes the id repeat from run to run, so the parsed id can be compared with
    // it.
    StunTransactionId id = NewStunTransactionId(CountingRandom(40));
    StunBindingClient client;
    client.Start(0, id);
    std::span<const uint8_t> datagram;
    ASSERT_TRUE(client.NextToSend(0, &datagram));
    StunMessage m;
    ASSERT_TRUE(ParseStun(datagram, &m));
    EXPECT_EQ(m.method, STUN_BINDING);
    EXPECT_EQ(m.cls, STUN_REQUEST);
    EXPECT_TRUE(m.id == id);
    EXPECT_TRUE(m.hasFingerprint);
}

// The builder is local, so its Bytes() span would outlive it. Copy turns the message into an owned
// vector first.
Bytes Answer(const StunTransactionId& id, StunClass cls, const std::function<void(StunBuilder&)>& add)
{
    StunBuilder b(STUN_BINDING, cls, id);
    add(b);
    return Copy(b.Bytes());
}

struct AnswerCase {
    const char* name;
    Bytes answer;
    bool taken;
    StunBindingState state;
    std::string text;  // the error, or the address
};

// Each row gets a fresh client started with the same id, so a row's answer never sees what an
// earlier row left behind.
TEST(StunBindingTest, TakesOnlyItsOwnAnswer)
{
    StunTransactionId id = NewStunTransactionId(CountingRandom(1));
    StunTransactionId other = NewStunTransactionId(CountingRandom(2));
    auto mapped = [](StunBuilder& b) {
        b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, Address("203.0.113.5", 61000));
    };
    const AnswerCase rows[] = {
        {"success", Answer(id, STUN_SUCCESS, mapped), true, STUN_BINDING_DONE, "203.0.113.5:61000"},
        {"another transaction", Answer(other, STUN_SUCCESS, mapped), false, STUN_BINDING_WAITING, ""},
        {"a request, not an answer", Answer(id, STUN_REQUEST, mapped), false, STUN_BINDING_WAITING, ""},
        {"not STUN", Hex("4001 0000"), false, STUN_BINDING_WAITING, ""},
        {"an error", Answer(id, STUN_ERROR, [](StunBuilder& b) { b.AddErrorCode(400, "Bad Request"); }), true,
         STUN_BINDING_FAILED, "The STUN server refused the request (400)"},
        {"an IPv6 address only", Answer(id, STUN_SUCCESS, [](StunBuilder& b) {
             b.AddBytes(STUN_ATTR_MAPPED_ADDRESS, Hex("0002 1f90 20010db8 00000000 00000000 00000001"));
         }),
         true, STUN_BINDING_FAILED, "The STUN server answered without an IPv4 address"},
        {"an attribute it must understand and does not", Answer(id, STUN_SUCCESS, [&](StunBuilder& b) {
             mapped(b);
             // 0x0030 is a type the parser records as unknownRequired. The answer still counts as
             // taken, but the client keeps waiting instead of reporting an address.
             b.AddU32(0x0030, 1);
         }),
         true, STUN_BINDING_WAITING, ""},
    };
    for (const AnswerCase& row : rows) {
        SCOPED_TRACE(row.name);
        StunBindingClient client;
        client.Start(0, id);
        EXPECT_EQ(client.Receive(row.answer, 10), row.taken);
        EXPECT_EQ(client.state(), row.state);
        if (row.state == STUN_BINDING_DONE) {
            EXPECT_EQ(Shown(client.mapped()), row.text);
        } else if (row.state == STUN_BINDING_FAILED) {
            EXPECT_EQ(client.error(), row.text);
        }
    }
}

TEST(StunBindingTest, ARepeatedAnswerIsTakenAndChangesNothing)
{
    StunTransactionId id = NewStunTransactionId(CountingRandom(9));
    StunBindingClient client;
    client.Start(0, id);
    ASSERT_TRUE(client.Receive(Answer(id, STUN_SUCCESS,
                                      [](StunBuilder& b) {
                                          b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, Address("192.0.2.9", 5));
                                      }),
                               10));
    // Once Done, a second answer with the same id is still reported as taken. The error inside it
    // neither fails the client nor replaces the mapped address.
    EXPECT_TRUE(client.Receive(Answer(id, STUN_ERROR, [](StunBuilder& b) { b.AddErrorCode(500, ""); }), 20));
    EXPECT_EQ(client.state(), STUN_BINDING_DONE);
    EXPECT_EQ(Shown(client.mapped()), "192.0.2.9:5");
    std::span<const uint8_t> datagram;
    EXPECT_FALSE(client.NextToSend(5000, &datagram));
}

}  // namespace
