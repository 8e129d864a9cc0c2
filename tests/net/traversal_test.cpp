// Finding the way between two games with invite codes, in one process on
// this machine: two links find each other from each other's codes; a check
// is answered only when it carries this side's code; and a code that names
// addresses where nothing answers gets checks at a bounded rate, never a
// flood.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "net/invite.h"
#include "net/link.h"
#include "net/stun.h"
#include "net/traversal.h"
#include "system/clock.h"

namespace {

using namespace std::chrono_literals;

// Pairs a link with the traversal that sends its checks through it; Start is given a pointer to
// this same link.
struct Side {
    NetLink link;
    NatTraversal traversal;
};

// One step of the loop a game would run: the link takes any pending datagram first, then the
// traversal acts at the current time, so both answers and timed checks advance. The link's event
// is dropped here.
void Drive(Side& side)
{
    NetLink::Event event;
    side.link.Poll(&event);
    side.traversal.Poll(PlatTime());
}

// Reads back the code a traversal publishes, as the other side would receive it, checked against
// the current wall-clock time in seconds for the given role. On failure the test is marked failed,
// but a default Invite is still returned and the caller goes on.
Invite Decoded(const NatTraversal& traversal, InviteRole role)
{
    Invite invite;
    EXPECT_EQ(DecodeInvite(traversal.Code(), static_cast<uint64_t>(std::time(nullptr)), role, &invite),
              InviteError::None)
        << traversal.Code();
    return invite;
}

int UdpSocket(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

// Hex of the first four token bytes: eight characters plus the terminator fill the nine-byte
// buffer. Only this half of the token shows in a username, so a key that differs in a later byte
// still yields the same name.
std::string Ufrag(const std::array<uint8_t, 8>& token)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", token[0], token[1], token[2], token[3]);
    return text;
}

TEST(TraversalTest, TwoGamesFindEachOtherFromTheirCodes)
{
    Side host, joiner;
    std::string error;
    ASSERT_TRUE(host.link.Host(0, "", &error)) << error;
    ASSERT_TRUE(joiner.link.OpenBound(&error)) << error;
    host.traversal.Start(&host.link, {}, InviteRole::Invite, PlatTime());
    ASSERT_EQ(host.traversal.state(), NatTraversal::State::Ready) << "nothing to gather without servers";
    joiner.traversal.Start(&joiner.link, {}, InviteRole::Answer, PlatTime());
    // Each side learns the other from its decoded code. The joiner answers, so its code decodes as
    // an Answer and the host's as an Invite.
    joiner.traversal.SetPeer(Decoded(host.traversal, InviteRole::Invite), PlatTime());
    host.traversal.SetPeer(Decoded(joiner.traversal, InviteRole::Answer), PlatTime());
    // Up to 400 rounds with a 5 ms sleep each, about two seconds, driving both sides every round
    // so that checks and answers cross.
    for (int i = 0; i < 400 && joiner.traversal.state() != NatTraversal::State::Found; ++i) {
        Drive(host);
        Drive(joiner);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(joiner.traversal.state(), NatTraversal::State::Found);
    EXPECT_FALSE(joiner.traversal.FoundThroughRelay());
    // On one machine the checks reach the host's own port directly, not through a relay.
    EXPECT_EQ(joiner.traversal.FoundPort(), host.link.LocalPort());
    // The session then connects where the checks went.
    ASSERT_TRUE(joiner.link.Connect(joiner.traversal.FoundAddress(), joiner.traversal.FoundPort(), &error));
    bool connected = false;
    // Only the host's Connected event counts; the joiner is polled too so that its side of the
    // handshake moves on.
    for (int i = 0; i < 400 && !connected; ++i) {
        NetLink::Event event;
        host.link.Poll(&event);
        connected = event.kind == NetLink::Event::Connected;
        joiner.link.Poll(&event);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(connected);
}

TEST(TraversalTest, OnlyAChecksMadeWithThisSidesCodeIsAnswered)
{
    Side host;
    std::string error;
    ASSERT_TRUE(host.link.Host(0, "", &error)) << error;
    host.traversal.Start(&host.link, {}, InviteRole::Invite, PlatTime());
    std::array<uint8_t, 8> token = host.traversal.Own().token;
    std::array<uint8_t, 8> wrong = token;
    // Flips the low bit of the last byte, which appears only in the integrity key and not in the
    // username that Ufrag builds from the first four bytes.
    wrong[7] ^= 1;
    struct Case {
        const char* name;
        std::string username;
        std::array<uint8_t, 8> key;
        bool integrity;
        bool answered;
    } cases[] = {
        {"the code's token", Ufrag(token) + ":peer", token, true, true},
        {"a token one bit off", Ufrag(token) + ":peer", wrong, true, false},
        {"another side's name", "00000000:peer", token, true, false},
        {"no integrity at all", Ufrag(token) + ":peer", token, false, false},
    };
    uint16_t port = 0;
    int fd = UdpSocket(&port);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(host.link.LocalPort());
    for (const Case& c : cases) {
        StunTransactionId id;
        id.bytes[0] = 7;
        StunBuilder check(STUN_BINDING, STUN_REQUEST, id);
        check.AddString(STUN_ATTR_USERNAME, c.username);
        if (c.integrity)
            check.AddIntegrity(c.key);
        check.AddFingerprint();
        ASSERT_TRUE(check.Ok());
        // The check comes from a plain socket to the host's link port, as a peer's would.
        sendto(fd, check.Bytes().data(), check.Bytes().size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        bool answered = false;
        // Up to 40 rounds of 5 ms each; a case meant to go unanswered uses all of them.
        for (int i = 0; i < 40 && !answered; ++i) {
            Drive(host);
            uint8_t reply[STUN_MAX_MESSAGE];
            ssize_t got = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
            if (got > 0) {
                StunMessage message;
                ASSERT_TRUE(ParseStun({reply, static_cast<size_t>(got)}, &message)) << c.name;
                EXPECT_EQ(message.cls, STUN_SUCCESS);
                // An answer must be a success signed with the host's own token, and it must report
                // the sender's port as the mapped port.
                EXPECT_TRUE(CheckIntegrity({reply, static_cast<size_t>(got)}, message, token)) << c.name;
                EXPECT_EQ(message.mapped.port, port) << c.name;
                answered = true;
            }
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(answered, c.answered) << c.name;
    }
    close(fd);
}

TEST(TraversalTest, ACodeOfSilentAddressesGetsChecksAtABoundedRate)
{
    // Six candidates on this machine where nothing answers: each is checked,
    // and all of them together get no more than connecting needs.
    std::vector<int> sinks;
    Invite silent;
    silent.protocol = 0;
    for (size_t i = 0; i < INVITE_MAX_CANDIDATES; ++i) {
        uint16_t port = 0;
        // Each sink is bound but never read until the end, so checks pile up in its queue and none
        // is answered.
        sinks.push_back(UdpSocket(&port));
        silent.candidates[i] = InviteCandidate{CandidateKind::Host, htonl(INADDR_LOOPBACK), port};
    }
    silent.count = INVITE_MAX_CANDIDATES;
    Side joiner;
    std::string error;
    ASSERT_TRUE(joiner.link.OpenBound(&error)) << error;
    joiner.traversal.Start(&joiner.link, {}, InviteRole::Answer, PlatTime());
    joiner.traversal.SetPeer(silent, PlatTime());
    uint32_t start = PlatTime();
    // PlatTime counts milliseconds here, so the joiner is driven for two seconds in steps of about
    // 2 ms.
    while (PlatTime() - start < 2000) {
        Drive(joiner);
        std::this_thread::sleep_for(2ms);
    }
    size_t total = 0;
    for (int fd : sinks) {
        size_t here = 0;
        uint8_t datagram[STUN_MAX_MESSAGE];
        ssize_t got;
        while ((got = recv(fd, datagram, sizeof datagram, MSG_DONTWAIT)) > 0) {
            EXPECT_TRUE(LooksLikeStun({datagram, static_cast<size_t>(got)}));
            ++here;
        }
        EXPECT_GT(here, 0u) << "every candidate is tried";
        total += here;
        close(fd);
    }
    // 20 checks a second across every target, over two seconds.
    EXPECT_LE(total, 42u);
    // With no answer from any candidate, nothing is found and the state stays Ready.
    EXPECT_EQ(joiner.traversal.state(), NatTraversal::State::Ready);
}

}  // namespace
