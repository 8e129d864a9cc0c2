// Two game processes (offscreen video, silent audio) play a session on
// 127.0.0.1 through a relay that delays, jitters and loses datagrams, each
// with a scripted player: they confirm the same frames with the same final
// checksum and score. A forced difference of state ends both sessions with
// a message and a replay from each side. Random datagrams at the host's port
// change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <future>
#include <string>

#include "net_game.h"
#include "relay.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

struct Stats {
    bool found = false;
    unsigned confirmed = 0;
    unsigned matches = 0;
    std::string checksum;
    std::string score;
    double sentPerSecond = 0;
};

// The session's summary line: "session frames N confirmed N checksum XXXXXXXX
// score L-R ... sent-bytes-per-s N". Read by hand: GCC 12 warns falsely inside
// <regex> in sanitizer builds.
Stats ReadStats(const std::string& errors)
{
    Stats stats;
    size_t at = errors.find("session frames ");
    if (at == std::string::npos)
        return stats;
    size_t end = errors.find('\n', at);
    std::string line = errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
    unsigned frames = 0, confirmed = 0;
    char checksum[9] = {};
    int left = 0, right = 0, used = 0;
    unsigned matches = 0;
    if (std::sscanf(line.c_str(), "session frames %u confirmed %u checksum %8[0-9a-f] score %*d-%*d matches %u "
                    "last-match %d-%d%n",
                    &frames, &confirmed, checksum, &matches, &left, &right, &used) != 6 ||
        std::strlen(checksum) != 8)
        return stats;
    size_t sent = line.find(" sent-bytes-per-s ", static_cast<size_t>(used));
    if (sent == std::string::npos)
        return stats;
    stats.found = true;
    stats.confirmed = confirmed;
    stats.matches = matches;
    stats.checksum = checksum;
    stats.score = std::to_string(left) + "-" + std::to_string(right);
    stats.sentPerSecond = std::strtod(line.c_str() + sent + std::strlen(" sent-bytes-per-s "), nullptr);
    return stats;
}

class NetplayProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostFolder_ = CopyRuntimeTree(hostTree_.path());
        joinFolder_ = CopyRuntimeTree(joinTree_.path());
    }

    ProcessOptions Game(const std::string& folder, std::vector<std::string> args, std::vector<std::string> env) const
    {
        ProcessOptions options = NetGame(folder, args);
        options.env.push_back("VOLTARINK_NET_STATS=1");
        options.env.insert(options.env.end(), env.begin(), env.end());
        options.timeout = timeout_;
        return options;
    }

    // Host, then the joiner through the relay; both results.
    // frames: the frame both stop at; or with matches, the whole matches both play.
    std::pair<ProcessResult, ProcessResult> Play(RelayLink link, unsigned frames, std::vector<std::string> hostEnv,
                                                 unsigned matches = 0)
    {
        uint16_t hostPort = FreeUdpPort();
        UdpRelay relay(hostPort, link, 7);
        timeout_ = matches ? 240s * matches : 150s;
        std::string quit = matches ? "VOLTARINK_NET_MATCHES=" + std::to_string(matches)
                                   : "VOLTARINK_NET_QUIT_AT=" + std::to_string(frames);
        hostEnv.push_back(quit);
        hostEnv.push_back("VOLTARINK_NET_SCRIPT=1");
        auto host = std::async(std::launch::async, RunProcess,
                               Game(hostFolder_, {"--host", std::to_string(hostPort)}, hostEnv));
        std::this_thread::sleep_for(1500ms);  // the host's start-up, toolkit included
        ProcessResult joiner = RunProcess(Game(joinFolder_, {"--join", "127.0.0.1:" + std::to_string(relay.Port())},
                                               {quit, "VOLTARINK_NET_SCRIPT=2"}));
        return {host.get(), joiner};
    }

    std::chrono::seconds timeout_ = 150s;
    TempDir hostTree_;
    TempDir joinTree_;
    std::string hostFolder_;
    std::string joinFolder_;
};

TEST_F(NetplayProcessTest, ThroughALossyRelayBothPlayTheSameWholeMatch)
{
    // 100 ms round trip, up to 20 ms jitter each way, 5 % loss each way, and
    // random datagrams at the host's port. The scripted players follow the
    // puck with lapses, so the match ends with goals from rallies: the host
    // dragging its paddle with the mouse, the joiner with the keys.
    // VOLTARINK_NET_TEST_MATCHES plays more, for the figures in docs/performance.md.
    unsigned matches = 1;
    if (const char* text = std::getenv("VOLTARINK_NET_TEST_MATCHES"))
        matches = static_cast<unsigned>(std::stoul(text));
#ifdef VOLTARINK_SANITIZED_BUILD
    // The sanitizers watch the same protocol and rollback over 30 s of play;
    // the normal suite plays the match to its end.
    if (std::getenv("VOLTARINK_NET_TEST_MATCHES") == nullptr)
        matches = 0;
#endif
    auto [host, joiner] = Play({50, 20, 0.05, 20}, 1800, {"VOLTARINK_NET_SCRIPT_MOUSE=1"}, matches);
    ASSERT_FALSE(host.timedOut || joiner.timedOut) << host.errors << joiner.errors;
    EXPECT_EQ(host.exitCode, 0) << host.errors;
    EXPECT_EQ(joiner.exitCode, 0) << joiner.errors;
    Stats h = ReadStats(host.errors);
    Stats j = ReadStats(joiner.errors);
    ASSERT_TRUE(h.found && j.found) << host.errors << joiner.errors;
    if (matches > 0) {
        EXPECT_EQ(h.matches, matches);
        EXPECT_EQ(j.matches, matches);
    } else {
        EXPECT_EQ(h.matches, j.matches);
        EXPECT_GE(h.confirmed, 1800u);
    }
    EXPECT_EQ(h.confirmed, j.confirmed);
    EXPECT_EQ(h.checksum, j.checksum);
    EXPECT_EQ(h.score, j.score);
    EXPECT_EQ(host.errors.find("disagree"), std::string::npos) << host.errors;
    EXPECT_EQ(joiner.errors.find("disagree"), std::string::npos) << joiner.errors;
    std::printf("host:%s\njoiner:%s\n", host.errors.substr(host.errors.rfind("voltarink: session")).c_str(),
                joiner.errors.substr(joiner.errors.rfind("voltarink: session")).c_str());
}

TEST_F(NetplayProcessTest, APartedStateEndsBothSessionsWithTheirReplays)
{
    auto [host, joiner] = Play({20, 5, 0.0, 0}, 1800, {"VOLTARINK_NET_DESYNC_AT=300"});
    ASSERT_FALSE(host.timedOut || joiner.timedOut);
    EXPECT_NE(host.errors.find("disagree"), std::string::npos) << host.errors;
    EXPECT_NE(joiner.errors.find("disagree"), std::string::npos) << joiner.errors;
    struct stat info;
    EXPECT_EQ(stat((hostFolder_ + "/voltarink-desync-host.vrp").c_str(), &info), 0);
    EXPECT_EQ(stat((joinFolder_ + "/voltarink-desync-join.vrp").c_str(), &info), 0);

    // The joiner's replay is the true session: it plays back clean.
    ProcessOptions replay = Game(joinFolder_, {"--replay", joinFolder_ + "/voltarink-desync-join.vrp"},
                                 {"VOLTARINK_REPLAY_EXIT_AT_END=1"});
    ProcessResult replayed = RunProcess(replay);
    EXPECT_EQ(replayed.exitCode, 0) << replayed.errors;
    EXPECT_NE(replayed.errors.find("every checksum agreed"), std::string::npos) << replayed.errors;
}

}  // namespace
