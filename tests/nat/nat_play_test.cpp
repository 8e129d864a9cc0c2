// Two real games, each behind a NAT router of its own in network namespaces
// the test makes, with a STUN and TURN server (coturn) on the "internet"
// between them and a wire there that delays, jitters and loses datagrams.
// The inviting game shows its code; the friend's game accepts it and answers
// with its own, which the test pastes into the inviting game's real window
// (clipboard, Ctrl+V) as a player would. Behind two endpoint-independent NATs
// the games punch through directly; behind a symmetric NAT the TURN relay
// carries the session. Each way: connecting again and again, and a whole
// match with equal checksums.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "live_process.h"
#include "nat_lab.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Way {
    NatKind natA;
    NatKind natB;
    bool relayExpected;
};

// The session's summary line, as the network tests read it.
struct Summary {
    std::string checksum;
    std::string score;
    unsigned matches = 0;
};

bool ReadSummary(const std::string& errors, Summary* summary)
{
    size_t at = errors.rfind("session frames ");
    if (at == std::string::npos)
        return false;
    unsigned frames = 0, confirmed = 0, matches = 0;
    char checksum[9] = {};
    int left = 0, right = 0;
    if (std::sscanf(errors.c_str() + at,
                    "session frames %u confirmed %u checksum %8[0-9a-f] score %*d-%*d matches %u last-match %d-%d",
                    &frames, &confirmed, checksum, &matches, &left, &right) != 6)
        return false;
    summary->checksum = checksum;
    summary->matches = matches;
    summary->score = std::to_string(left) + "-" + std::to_string(right);
    return true;
}

class NatPlayTest : public testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        if (std::string why = NatLab::Unavailable(); !why.empty())
            GTEST_SKIP() << "network namespaces unavailable: " << why;
        ASSERT_TRUE(x_.ok());
        hostFolder_ = CopyRuntimeTree(hostTree_.path());
        joinFolder_ = CopyRuntimeTree(joinTree_.path());
        NatLabOptions options;
        options.natA = GetParam().natA;
        options.natB = GetParam().natB;
        // The network tests' lossy link: 20 ms each way, up to 10 ms of
        // jitter, 3 % of datagrams lost, on every crossing of the internet.
        options.wire = WireLink{20, 10, 0.03};
        lab_ = std::make_unique<NatLab>(options);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
    }

    std::string X(const std::string& command) const { return CommandOutput("DISPLAY=" + x_.display() + " " + command); }

    std::vector<std::string> Servers(NatLab::Where side) const
    {
        std::string server = lab_->Address(NatLab::Server) + ":" + std::to_string(lab_->StunPort());
        std::vector<std::string> args = {"--stun", server};
        // The side behind the symmetric NAT brings the relay.
        NatKind kind = side == NatLab::PlayerA ? GetParam().natA : GetParam().natB;
        if (kind == NatKind::Symmetric) {
            args.push_back("--turn");
            args.push_back(lab_->TurnUser() + "@" + server);
        }
        return args;
    }

    std::vector<std::string> Environment(const std::vector<std::string>& more, bool window) const
    {
        std::vector<std::string> env = GameEnvironment(window ? x_.display() : "");
        if (!window)
            env.push_back("SDL_VIDEODRIVER=offscreen");
        env.push_back("VOLTARINK_TURN_PASSWORD=" + lab_->TurnPassword());
        env.push_back("VOLTARINK_NET_STATS=1");
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The two games, from the first code to the session; the time from the
    // answer pasted to the inviting game's "joined" line.
    struct Pair {
        std::unique_ptr<LiveProcess> host;
        std::unique_ptr<LiveProcess> joiner;
        double reachSeconds = -1;
        bool relayed = false;
    };

    Pair Connect(const std::vector<std::string>& hostEnv, const std::vector<std::string>& joinEnv)
    {
        Pair pair;
        std::vector<std::string> invite = {hostFolder_ + "/voltarink", "--invite"};
        for (const std::string& arg : Servers(NatLab::PlayerA))
            invite.push_back(arg);
        pair.host = std::make_unique<LiveProcess>(lab_->InNamespace(NatLab::PlayerA, invite), Environment(hostEnv, true),
                                                  hostFolder_);
        if (!pair.host->WaitForOutput("\n", 30s)) {
            ADD_FAILURE() << "no invite code: " << pair.host->Errors();
            return pair;
        }
        std::string code = pair.host->LineStartingWith("VK-");
        std::vector<std::string> accept = {joinFolder_ + "/voltarink", "--accept", code};
        for (const std::string& arg : Servers(NatLab::PlayerB))
            accept.push_back(arg);
        pair.joiner = std::make_unique<LiveProcess>(lab_->InNamespace(NatLab::PlayerB, accept),
                                                    Environment(joinEnv, false), joinFolder_);
        if (!pair.joiner->WaitForOutput("\n", 30s)) {
            ADD_FAILURE() << "no answer code: " << pair.joiner->Errors();
            return pair;
        }
        std::string answer = pair.joiner->LineStartingWith("VK-");
        std::string window = WaitForGameWindow(x_.display());
        if (window.empty() || answer.empty()) {
            ADD_FAILURE() << "no window or no answer: " << pair.host->Errors() << pair.joiner->Errors();
            return pair;
        }
        // As a player pastes it: the answer on the clipboard, then Ctrl+V.
        // xclip keeps the clipboard until the test's X server ends.
        X("sh -c 'printf %s \"$0\" | xclip -selection clipboard' " + answer + " >/dev/null 2>&1");
        std::this_thread::sleep_for(200ms);
        X("xdotool windowfocus --sync " + window);
        auto pasted = Clock::now();
        X("xdotool key ctrl+v");
        if (!pair.host->WaitForErrors("Your friend has joined", 30s)) {
            ADD_FAILURE() << "no session:\nhost:\n" << pair.host->Errors() << "\njoiner:\n" << pair.joiner->Errors();
            return pair;
        }
        pair.reachSeconds = std::chrono::duration<double>(Clock::now() - pasted).count();
        pair.relayed = pair.joiner->Errors().find("through the relay") != std::string::npos;
        return pair;
    }

    XvfbServer x_;
    TempDir hostTree_;
    TempDir joinTree_;
    std::string hostFolder_;
    std::string joinFolder_;
    std::unique_ptr<NatLab> lab_;
};

const char* WayName(const Way& way)
{
    return way.natB == NatKind::Symmetric ? "a symmetric NAT" : "two endpoint-independent NATs";
}

TEST_P(NatPlayTest, ConnectsEveryTime)
{
    // Ten tries, each from new codes; the times go to the log
    // (bench/nat/connect.sh gathers them).
    unsigned tries = 10;
#ifdef VOLTARINK_SANITIZED_BUILD
    // The sanitizers watch the same code paths in two tries; the normal suite tries ten times.
    tries = 2;
#endif
    if (const char* text = std::getenv("VOLTARINK_NAT_TRIES"))
        tries = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    for (unsigned i = 0; i < tries; ++i) {
        Pair pair = Connect({}, {});
        ASSERT_GE(pair.reachSeconds, 0) << "try " << i + 1;
        EXPECT_EQ(pair.relayed, GetParam().relayExpected) << pair.joiner->Errors();
        std::printf("behind %s, try %u: connected %s %.2f s after the answer was pasted\n", WayName(GetParam()),
                    i + 1, pair.relayed ? "through the relay" : "directly", pair.reachSeconds);
    }
}

TEST_P(NatPlayTest, PlaysAWholeMatchWithEqualChecksums)
{
    std::string end = "VOLTARINK_NET_MATCHES=1";
#ifdef VOLTARINK_SANITIZED_BUILD
    // 20 s of play under the sanitizers; the normal suite plays the match to its end.
    end = "VOLTARINK_NET_QUIT_AT=1200";
#endif
    Pair pair = Connect({end, "VOLTARINK_NET_SCRIPT=1", "VOLTARINK_NET_SCRIPT_MOUSE=1"},
                        {end, "VOLTARINK_NET_SCRIPT=2"});
    ASSERT_GE(pair.reachSeconds, 0);
    int hostExit = pair.host->Wait(240s);
    int joinExit = pair.joiner->Wait(30s);
    ASSERT_EQ(hostExit, 0) << pair.host->Errors();
    ASSERT_EQ(joinExit, 0) << pair.joiner->Errors();
    Summary host, joiner;
    ASSERT_TRUE(ReadSummary(pair.host->Errors(), &host)) << pair.host->Errors();
    ASSERT_TRUE(ReadSummary(pair.joiner->Errors(), &joiner)) << pair.joiner->Errors();
#ifndef VOLTARINK_SANITIZED_BUILD
    EXPECT_EQ(host.matches, 1u);
#endif
    EXPECT_EQ(host.checksum, joiner.checksum);
    EXPECT_EQ(host.score, joiner.score);
    EXPECT_EQ(pair.relayed, GetParam().relayExpected);
    // The session's figures (input delay, stalls, traffic) for the log.
    for (const std::string& errors : {pair.host->Errors(), pair.joiner->Errors()}) {
        size_t at = errors.rfind("voltarink: session");
        if (at != std::string::npos)
            std::printf("behind %s: %s", WayName(GetParam()), errors.substr(at, errors.find('\n', at) - at + 1).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Nats, NatPlayTest,
                         testing::Values(Way{NatKind::EndpointIndependent, NatKind::EndpointIndependent, false},
                                         Way{NatKind::EndpointIndependent, NatKind::Symmetric, true}),
                         [](const testing::TestParamInfo<Way>& info) {
                             return info.param.natB == NatKind::Symmetric ? std::string("SymmetricNat")
                                                                          : std::string("EndpointIndependentNats");
                         });

}  // namespace
