// The TURN client against a real coturn on 127.0.0.1, driven through plain
// UDP sockets as the game's engine will: a relay, a peer permitted, data both
// ways as Send and Data indications and then on a channel; a wrong password.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/stun_client.h"
#include "net/turn_client.h"
#include "stun_support.h"
#include "subprocess.h"

// Passed to posix_spawn so that turnserver inherits the test's environment.
extern char** environ;

namespace {

// The tests are skipped when nothing executable is found at this path.
constexpr const char* TURNSERVER = "/usr/bin/turnserver";
// Every wait for the server or a datagram ends by then.
constexpr uint32_t PATIENCE_MS = 10000;

// Monotonic milliseconds cut to 32 bits. Callers only subtract two readings in unsigned
// arithmetic, so a wrap between them still gives the right difference.
uint32_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// A UDP socket on 127.0.0.1 with a free port.
class Udp {
public:
    // If socket, bind or getsockname fails, local_ stays default-constructed.
    Udp()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            local_ = {address.sin_addr.s_addr, ntohs(address.sin_port)};
    }
    ~Udp() { close(fd_); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    StunAddress local() const { return local_; }
    void Send(StunAddress to, std::span<const uint8_t> bytes) const
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = to.ipv4;
        address.sin_port = htons(to.port);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // One datagram within the wait; false when none came.
    bool Receive(int waitMs, Bytes* bytes, StunAddress* from) const
    {
        pollfd ready = {fd_, POLLIN, 0};
        // Anything other than exactly one ready descriptor, a timeout or an error alike, counts as
        // nothing received.
        if (poll(&ready, 1, waitMs) != 1)
            return false;
        uint8_t buffer[2048];
        sockaddr_in address = {};
        socklen_t size = sizeof address;
        ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&address), &size);
        if (got < 0)
            return false;
        bytes->assign(buffer, buffer + got);
        *from = {address.sin_addr.s_addr, ntohs(address.sin_port)};
        return true;
    }

private:
    int fd_ = -1;
    StunAddress local_;
};

// turnserver with a configuration of its own on a free port, its log in a
// temporary folder; stopped when the object goes.
class Coturn {
public:
    Coturn()
    {
        uint16_t port = Udp().local().port;  // free a moment ago; coturn takes it next
        address_ = Address("127.0.0.1", port);
        std::vector<std::string> args = {TURNSERVER, "-n", "--no-tls", "--no-dtls", "--no-cli", "--no-tcp",
            "--no-tcp-relay", "--no-rfc5780", "--lt-cred-mech", "--user", "u:p", "--realm", "test",
            "--listening-ip", "127.0.0.1", "--relay-ip", "127.0.0.1", "--listening-port", std::to_string(port),
            "--min-port", "50000", "--max-port", "59999", "--allow-loopback-peers", "--fingerprint",
            "--log-file", folder_ / "turn.log", "--simple-log", "--no-stdout-log", "--pidfile", folder_ / "turn.pid",
            "--userdb", folder_ / "turndb"};
        // posix_spawn takes a null-terminated array of mutable char pointers; these point into
        // args, which must outlive the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdout and stderr go to /dev/null; the log file is read instead when something goes
        // wrong.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // After a failed spawn pid_ is -1, so the destructor skips the process and
        // WaitUntilAnswering reports the problem at once.
        if (posix_spawn(&pid_, TURNSERVER, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Coturn()
    {
        if (pid_ <= 0)
            return;
        // SIGTERM first, then up to 100 checks 50 ms apart, about five seconds, for the process to
        // exit.
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++waited)
            usleep(50000);
        // A blocking wait follows SIGKILL only when the signal could be delivered.
        if (kill(pid_, SIGKILL) == 0)
            waitpid(pid_, nullptr, 0);
    }
    Coturn(const Coturn&) = delete;
    Coturn& operator=(const Coturn&) = delete;

    // Asks with STUN Binding until it answers: ready, or a reason it is not.
    std::string WaitUntilAnswering() const
    {
        Udp socket;
        uint32_t start = NowMs();
        // Each round uses a fresh Binding client; a round that ends without an answer leads to the
        // next one, until the patience runs out.
        while (NowMs() - start < PATIENCE_MS) {
            // The process is checked before each round, so a server that exited early is reported
            // with its log instead of waiting out the patience.
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0)
                return "turnserver ended: " + Log();
            StunBindingClient binding;
            binding.Start(NowMs(), NewStunTransactionId(CountingRandom(static_cast<uint8_t>(NowMs()))));
            // Sends whenever the client has a request due, resends included, and waits 20 ms for
            // an answer each time, until the client is done or gives up.
            while (binding.state() == STUN_BINDING_WAITING) {
                std::span<const uint8_t> request;
                if (binding.NextToSend(NowMs(), &request))
                    socket.Send(address_, request);
                Bytes answer;
                StunAddress from;
                if (socket.Receive(20, &answer, &from))
                    binding.Receive(answer, NowMs());
            }
            if (binding.state() == STUN_BINDING_DONE)
                return binding.mapped() == socket.local() ? "" : "a wrong mapped address " + Shown(binding.mapped());
        }
        return "turnserver did not answer within 10 s: " + Log();
    }
    StunAddress address() const { return address_; }
    std::string Log() const { return ReadFileText(folder_ / "turn.log"); }

private:
    TempDir folder_;
    StunAddress address_;
    pid_t pid_ = -1;
};

// The engine's part: the client's datagrams to the server, the server's to
// the client, until `done` or the patience runs out. `drop` leaves out
// requests as a lossy path would.
struct Arrived {
    StunAddress from;
    Bytes payload;
    // Decided from the first byte of the datagram that carried the payload.
    bool onChannel = false;
};

bool Pump(TurnClient& client, const Udp& socket, const std::function<bool()>& done,
          std::vector<Arrived>* arrived = nullptr, const std::function<bool(const StunMessage&)>& drop = nullptr)
{
    uint32_t start = NowMs();
    while (!done()) {
        // A failed client ends the pump at once with false, so a caller that expects failure
        // checks the state rather than the result.
        if (NowMs() - start > PATIENCE_MS || client.state() == TURN_FAILED)
            return false;
        std::span<const uint8_t> request;
        while (client.NextToSend(NowMs(), &request)) {
            StunMessage m;
            // The filter sees only requests that parse; one that does not parse is sent anyway.
            if (!drop || !ParseStun(request, &m) || !drop(m))
                socket.Send(client.server(), request);
        }
        Bytes datagram;
        StunAddress from;
        // Datagrams from anything but the server are ignored.
        if (!socket.Receive(10, &datagram, &from) || !(from == client.server()))
            continue;
        StunAddress peer;
        std::span<const uint8_t> payload;
        if (client.Receive(datagram, NowMs(), &peer, &payload) && !payload.empty() && arrived != nullptr)
            arrived->push_back({peer, Copy(payload), (datagram[0] & 0xC0) == 0x40});
    }
    return true;
}

class CoturnTest : public ::testing::Test {
protected:
    // One server serves every test in the suite. When the binary is missing, server_ stays empty
    // and each test is skipped.
    static void SetUpTestSuite()
    {
        if (access(TURNSERVER, X_OK) != 0)
            return;
        server_ = std::make_unique<Coturn>();
        // A startup problem is kept, and every test then fails with it rather than the suite
        // stopping.
        problem_ = server_->WaitUntilAnswering();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        if (!server_)
            GTEST_SKIP() << TURNSERVER << " is missing: install the Debian package coturn to run the TURN tests";
        ASSERT_EQ(problem_, "");
    }

    static std::unique_ptr<Coturn> server_;
    static std::string problem_;
};

std::unique_ptr<Coturn> CoturnTest::server_;
std::string CoturnTest::problem_;

TEST_F(CoturnTest, RelaysBothWaysThroughIndicationsThenTheChannel)
{
    Udp game;
    Udp peer;
    TurnClient client(server_->address(), "u", "p", CountingRandom(1));
    client.Start(NowMs());
    ASSERT_TRUE(Pump(client, game, [&] { return client.state() == TURN_READY; })) << client.error();
    EXPECT_EQ(client.relayed().ipv4, Address("127.0.0.1", 0).ipv4);
    // Loopback has no translation, so the mapped address is the game socket's own.
    EXPECT_TRUE(client.mapped() == game.local()) << Shown(client.mapped());

    // The channel's binding is held back at first (lost on the way, as it
    // might be), so the data goes as Send and Data indications.
    ASSERT_TRUE(client.Permit(peer.local()));
    std::function<bool(const StunMessage&)> noChannel = [](const StunMessage& m) {
        return m.method == TURN_CHANNEL_BIND;
    };
    // Pumps until the permission is answered, while every ChannelBind, the first try and any
    // resend alike, is dropped.
    ASSERT_TRUE(Pump(client, game, [&] { return client.peerState(peer.local()) == TURN_PEER_PERMITTED; }, nullptr,
                     noChannel));
    std::vector<Arrived> arrived;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "indications" : "channel");
        Bytes toPeer = Copy(Text(round == 0 ? "to the peer, sent" : "to the peer, on the channel"));
        uint8_t out[STUN_MAX_MESSAGE];
        size_t size = client.WrapForPeer(peer.local(), toPeer, out);
        ASSERT_GT(size, 0u);
        // Round 0 must give a STUN Send indication, with top bits 00; round 1 must give a channel
        // frame, with top bits 01.
        EXPECT_EQ(out[0] & 0xC0, round == 0 ? 0x00 : 0x40);
        game.Send(client.server(), std::span<const uint8_t>(out, size));
        Bytes got;
        StunAddress from;
        ASSERT_TRUE(peer.Receive(PATIENCE_MS, &got, &from));
        EXPECT_EQ(got, toPeer);
        // The peer sees the data arrive from the relayed address, not from the game socket.
        EXPECT_EQ(Shown(from), Shown(client.relayed()));

        Bytes toGame = Copy(Text(round == 0 ? "to the game, as data" : "to the game, on the channel"));
        peer.Send(client.relayed(), toGame);
        arrived.clear();
        // In round 0 the ChannelBind is still dropped, so the answer arrives as a Data indication.
        ASSERT_TRUE(Pump(client, game, [&] { return !arrived.empty(); }, &arrived, round == 0 ? noChannel : nullptr));
        EXPECT_EQ(arrived[0].payload, toGame);
        EXPECT_EQ(Shown(arrived[0].from), Shown(peer.local()));
        EXPECT_EQ(arrived[0].onChannel, round == 1);

        if (round == 0) {
            // Now the binding's retransmission goes through, well within its tries.
            uint8_t probe[64];
            // Pumps with nothing dropped until WrapForPeer starts producing channel frames, which
            // shows the ChannelBind was answered.
            ASSERT_TRUE(Pump(client, game, [&] {
                return client.WrapForPeer(peer.local(), Bytes{1}, probe) > 0 && (probe[0] & 0xC0) == 0x40;
            }));
        }
    }
}

TEST_F(CoturnTest, AWrongPasswordIsRefused)
{
    Udp game;
    TurnClient client(server_->address(), "u", "not the password", CountingRandom(77));
    client.Start(NowMs());
    // The pump's result is ignored, because it returns false once the client fails.
    Pump(client, game, [&] { return client.state() != TURN_ALLOCATING; });
    EXPECT_EQ(client.state(), TURN_FAILED);
    EXPECT_EQ(client.error(), "The TURN server refused the login (401)");
}

}  // namespace
