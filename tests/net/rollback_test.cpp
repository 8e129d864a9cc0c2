// Two rollback sessions in one process, each with its own copy of the game
// state, over a channel that delays, jitters, reorders and loses packets:
// they confirm the same frames with the same checksums as the game stepped
// straight on the combined records, play each cue once, and a forced
// difference of state is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "fake_sound.h"
#include "game/game_state.h"
#include "game/netplay_rules.h"
#include "game/snapshot.h"
#include "net/protocol.h"
#include "net/rollback.h"

namespace {

// Counted in ticks of `Match`, where each side plays at most one frame per tick; a packet arrives
// `delayFrames` plus 0 to `jitterFrames` ticks after it is sent, unless it is lost first.
struct Link {
    uint32_t delayFrames;
    uint32_t jitterFrames;
    double loss;
};

// A packet's bytes and the tick from which the receiver may read them.
struct InFlight {
    uint32_t arrival;
    std::vector<uint8_t> bytes;
};

// A player holding the left side's keys for random stretches and pressing
// Enter now and then, so matches start, serves happen and goals fall.
class Script {
public:
    explicit Script(uint32_t seed) : random_(seed) {}
    FrameInput Next(uint32_t frame)
    {
        // On about one frame in twenty, one of the four low bits is flipped, so keys stay held for
        // random stretches.
        if (random_() % 20 == 0)
            held_.buttons ^= 1u << (random_() % 4);  // Up Down Left Right
        FrameInput input = held_;
        // Return is added on every 45th frame for that frame only and is never kept in `held_`.
        if (frame % 45 == 0)
            input.buttons |= FI_RETURN;
        return input;
    }

private:
    std::mt19937 random_;
    FrameInput held_ = {};
};

// One process has one game state, so each side keeps its own copy in `live`: `Tick` loads it first
// and saves it last. `peerAck` is the highest own frame that the peer said it holds.
struct Side {
    Side(bool isHost, uint32_t seed) : session(isHost), script(seed) {}
    RollbackSession session;
    Script script;
    GameSnapshot live = {};
    uint32_t peerAck = 0;
    std::deque<InFlight> inbox;
    std::map<uint32_t, uint32_t> confirmed;  // frame -> checksum
    std::vector<FrameInput> combined;        // of confirmed frames, from frame 1
    bool disagreement = false;
    uint64_t cues = 0;
};

class Match {
public:
    // Each side's script gets a seed of its own; `random_` drives loss and jitter for both
    // directions.
    Match(Link link, uint32_t seed) : link_(link), random_(seed), host_(true, seed + 1), joiner_(false, seed + 2)
    {
        for (Side* side : {&host_, &joiner_}) {
            // After `Start`, the state is saved as the side's copy, which later ticks load.
            side->session.Start();
            SaveGameSnapshot(&side->live, false);
        }
    }

    Side& Host() { return host_; }
    Side& Joiner() { return joiner_; }

    void Run(uint32_t frames)
    {
        // Runs until both sides have confirmed `frames`; for 6000 frames the run fails at tick
        // 24000.
        for (tick_ = 1; host_.session.ConfirmedFrame() < frames || joiner_.session.ConfirmedFrame() < frames;
             ++tick_) {
            ASSERT_LT(tick_, frames * 4) << "the sessions do not get on";
            // The host ticks first, so with no delay its packet already arrives in the joiner's
            // tick of the same number, since arrival <= `tick_`.
            Tick(host_, joiner_, frames);
            Tick(joiner_, host_, frames);
        }
    }

private:
    void Tick(Side& self, Side& peer, uint32_t frames)
    {
        // Loading comes before anything that touches game state; clearing the sound calls makes
        // `cues` count only this side's tick.
        LoadGameSnapshot(self.live);
        RecordedSoundCalls().clear();
        while (!self.inbox.empty() && self.inbox.front().arrival <= tick_) {
            Packet packet;
            bool ok = ParsePacket(self.inbox.front().bytes, &packet);
            self.inbox.pop_front();
            ASSERT_TRUE(ok);
            const InputPacket& input = packet.input;
            // The ack only moves forward and never past our own frame, so an overtaken older
            // packet cannot pull it back.
            if (input.ack > self.peerAck && input.ack <= self.session.Frame())
                self.peerAck = input.ack;
            for (uint8_t i = 0; i < input.count; ++i)
                self.session.AddRemote(input.firstFrame + i, input.inputs[i]);
            if (input.hasChecksum && !self.session.PeerChecksumAgrees(input.checksumFrame, input.checksum))
                self.disagreement = true;
        }
        // Runs once every record that arrived has been added, and before the local frame advances.
        self.session.Reconcile();
        // At most one local frame per tick, none past `frames`, and only when `CanAdvance` allows
        // it.
        if (self.session.Frame() < frames && self.session.CanAdvance())
            self.session.AdvanceLocal(self.script.Next(self.session.Frame() + 1));
        // `NextNewlyConfirmed` gives 0 when nothing is new, which ends the loop; frames are
        // numbered from 1.
        while (uint32_t frame = self.session.NextNewlyConfirmed()) {
            self.confirmed[frame] = self.session.ChecksumAfter(frame);
            self.combined.push_back(self.session.CombinedInput(frame));
        }
        self.cues += RecordedSoundCalls().size();
        Send(self, peer);
        SaveGameSnapshot(&self.live, false);
    }

    void Send(Side& self, Side& peer)
    {
        InputPacket packet = {};
        packet.ack = self.session.RemoteFrames();
        uint32_t last = self.session.Frame();
        // Resends only what the peer has not acknowledged, within the last `NET_MAX_INPUTS`
        // frames; for example, with `peerAck` 95 and `last` 100, `first` is 96 and 5 records go.
        uint32_t first = std::max(self.peerAck + 1, last >= NET_MAX_INPUTS ? last - NET_MAX_INPUTS + 1 : 1u);
        packet.firstFrame = first;
        // When the peer has everything, `last < first` and the count is 0; the packet still
        // carries the ack and the checksum.
        packet.count = static_cast<uint8_t>(last >= first ? last - first + 1 : 0);
        for (uint8_t i = 0; i < packet.count; ++i)
            packet.inputs[i] = self.session.LocalInput(first + i);
        if (auto checksum = self.session.LatestChecksum()) {
            packet.hasChecksum = true;
            packet.checksumFrame = checksum->first;
            packet.checksum = checksum->second;
        }
        if (std::uniform_real_distribution<double>(0, 1)(random_) < link_.loss)
            return;
        uint8_t bytes[NET_MAX_PACKET];
        size_t size = WriteInput(packet, bytes);
        uint32_t jitter = link_.jitterFrames ? static_cast<uint32_t>(random_() % (link_.jitterFrames + 1)) : 0;
        // The arrival is a tick number, not a time.
        InFlight flight = {tick_ + link_.delayFrames + jitter, {bytes, bytes + size}};
        // Jitter may overtake: the inbox is kept in order of arrival.
        auto at = std::upper_bound(peer.inbox.begin(), peer.inbox.end(), flight.arrival,
                                   [](uint32_t arrival, const InFlight& f) { return arrival < f.arrival; });
        // `upper_bound` puts a packet after those with the same arrival, so they keep the order in
        // which they were sent.
        peer.inbox.insert(at, flight);
    }

    Link link_;
    std::mt19937 random_;
    Side host_;
    Side joiner_;
    uint32_t tick_ = 0;
};

// The game stepped straight on the confirmed records: what both must agree with.
std::map<uint32_t, uint32_t> Straight(const std::vector<FrameInput>& combined, uint64_t* cues, int16_t* left,
                                      int16_t* right)
{
    // A fresh session state, stepped on the records alone, with no rollback; `combined[frame - 1]`
    // is frame `frame`.
    StartSessionState();
    RecordedSoundCalls().clear();
    std::map<uint32_t, uint32_t> checksums;
    for (uint32_t frame = 1; frame <= combined.size(); ++frame) {
        StepSessionFrame(combined[frame - 1]);
        checksums[frame] = GameStateChecksum();
    }
    *cues = RecordedSoundCalls().size();
    *left = g_leftScore;
    *right = g_rightScore;
    return checksums;
}

TEST(RollbackTest, LossyLinksConfirmTheFramesTheGameStepsStraight)
{
    struct Case {
        const char* what;
        Link link;
    } cases[] = {
        {"no delay", {0, 0, 0}},
        {"100 ms round trip, 20 ms jitter, 5 % loss", {3, 1, 0.05}},
        {"200 ms round trip, 50 ms jitter, 20 % loss", {6, 3, 0.20}},
    };
    // Long enough for matches to start and goals to fall, which is checked below.
    constexpr uint32_t FRAMES = 6000;
    for (const Case& c : cases) {
        Match match(c.link, 11);
        match.Run(FRAMES);
        Side& host = match.Host();
        Side& joiner = match.Joiner();
        // An assert, so the comparisons below are made between complete runs.
        ASSERT_EQ(host.combined.size(), FRAMES) << c.what;
        EXPECT_EQ(host.combined, joiner.combined) << c.what;
        EXPECT_EQ(host.confirmed, joiner.confirmed) << c.what;
        EXPECT_FALSE(host.disagreement || joiner.disagreement) << c.what;

        uint64_t straightCues = 0;
        int16_t left = 0;
        int16_t right = 0;
        EXPECT_EQ(Straight(host.combined, &straightCues, &left, &right), host.confirmed) << c.what;
        EXPECT_GT(left + right, 0) << c.what << ": no goal in the whole run";
        // Each cue once: re-simulated frames do not play theirs again (a
        // wrongly predicted frame may add a cue that then did not happen).
        EXPECT_GE(host.cues + straightCues / 20, straightCues) << c.what;
        // A wrongly predicted frame may add cues; for example, 500 straight cues allow 475 to 600
        // on the host.
        EXPECT_LE(host.cues, straightCues + straightCues / 5) << c.what;
        // Any delay means late inputs, so at least one frame must have been played again.
        if (c.link.delayFrames > 0) {
            EXPECT_GT(host.session.ResimulatedFrames(), 0u) << c.what;
        }
        EXPECT_LE(host.session.LongestRollback(), NET_MAX_AHEAD) << c.what;
    }
}

TEST(RollbackTest, APartedStateIsSeenByBothPeers)
{
    Match match({3, 1, 0.05}, 5);
    // Only the host's state parts at frame 400; the joiner must notice it from the host's
    // checksum.
    match.Host().session.SetDesyncFrame(400);
    match.Run(1200);
    EXPECT_TRUE(match.Host().disagreement);
    EXPECT_TRUE(match.Joiner().disagreement);
    // Up to the parting, both saw the same.
    EXPECT_EQ(match.Host().confirmed.at(390), match.Joiner().confirmed.at(390));
    // From the parting frame on, the two checksums differ; `at` throws if a side had not confirmed
    // that frame, and both ran to 1200.
    EXPECT_NE(match.Host().confirmed.at(400), match.Joiner().confirmed.at(400));
}

TEST(RollbackTest, TheJoinersKeysPlayTheRightSide)
{
    FrameInput host = {FI_UP | FI_RETURN | FI_MOUSE_LEFT, 100, 200};
    FrameInput joiner = {FI_UP | FI_LEFT | FI_SPACE | FI_RETURN | FI_MOUSE_RIGHT | FI_STICK_DOWN, 5, 6};
    FrameInput combined = CombineSessionInputs(host, joiner);
    // The joiner's Up, Left, Space and Return become `FI_8`, `FI_U`, `FI_SEMICOLON` and
    // `FI_COLON`; its right mouse button is absent from the result, while its `FI_STICK_DOWN`
    // appears as `FI_STICK_DOWN`.
    EXPECT_EQ(combined.buttons, FI_UP | FI_RETURN | FI_MOUSE_LEFT | FI_8 | FI_U | FI_SEMICOLON | FI_COLON |
                                    FI_STICK_DOWN);
    // The cursor is the host's; the joiner's 5 and 6 are not used.
    EXPECT_EQ(combined.cursorX, 100);
    EXPECT_EQ(combined.cursorY, 200);
}

TEST(RollbackTest, TheHostsPadPlaysTheLeftSide)
{
    struct Case {
        uint32_t pad;
        uint32_t left;
    } cases[] = {
        {FI_STICK_UP, FI_UP},       {FI_STICK_DOWN, FI_DOWN},   {FI_STICK_LEFT, FI_LEFT},
        {FI_STICK_RIGHT, FI_RIGHT}, {FI_PAD_BUTTON1, FI_SPACE}, {FI_PAD_BUTTON0, FI_RETURN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombineSessionInputs({c.pad, 0, 0}, {}).buttons, c.left) << c.pad;
}

TEST(RollbackTest, TheTitleOfASessionStartsVs2P)
{
    StartSessionState();
    // The first frame holds Up, the joiner's Up and the stick together; then a frame with nothing
    // held, Up, and `FI_COLON`, the joiner's Return as combined above; after these four frames,
    // one start is requested and it is not against the computer.
    StepSessionFrame({FI_UP | FI_8 | FI_STICK_UP, 0, 0});
    StepSessionFrame({0, 0, 0});
    StepSessionFrame({FI_UP, 0, 0});
    StepSessionFrame({FI_COLON, 0, 0});
    EXPECT_EQ(g_startRequested, 1);
    EXPECT_FALSE(g_vsCpu);
}

}  // namespace
