// The computer opponent: the clamp in every match, and in a computer match on
// even frames the fixed rules, the jitter and the warps. The C runtime's
// generator is seeded here so that its draws are known; the opponent itself
// never seeds it.
#include <cstdlib>
#include <functional>

#include "play_fixture.h"

namespace {

// The opponent's rules draw from 15-bit values.
int Draw()
{
    return std::rand() & 0x7FFF;
}

// The first seed whose six draws of one move frame (four jitter tests, then
// the warp's two) satisfy `wanted`.
unsigned SeedWhere(const std::function<bool(const int* draws)>& wanted)
{
    for (unsigned seed = 1; seed < 10000000; ++seed) {
        std::srand(seed);
        int draws[6];
        for (int& d : draws)
            d = Draw();
        if (wanted(draws))
            return seed;
    }
    ADD_FAILURE() << "no seed found";
    return 1;
}

constexpr int16_t RALLY_PHASE_TIMER = 60;  // what the countdown leaves

bool NoJitter(const int* d)
{
    return d[0] % 5 == 4 && d[1] % 5 == 4 && d[2] % 5 == 4 && d[3] % 5 == 4;
}

bool Warps(const int* d)
{
    return d[4] % (d[5] + RALLY_PHASE_TIMER) == 0;
}

class CpuTest : public PlayTest {
protected:
    void SetUp() override
    {
        PlayTest::SetUp();
        StartRally(true);
        g_phaseTimer = RALLY_PHASE_TIMER;
        g_rightSpeed = 5;
    }

    // The draw the generator would give next, without disturbing it.
    static int NextDrawAfter(unsigned seed, int drawn)
    {
        std::srand(seed);
        for (int i = 0; i < drawn; ++i)
            Draw();
        return Draw();
    }
};

struct ClampCase {
    const char* why;
    int32_t knobLeft;
    int32_t knobTop;
    int32_t knobLeftAfter;
    int32_t knobTopAfter;
};

class ClampTest : public CpuTest, public testing::WithParamInterface<ClampCase> {};

// In a two-person match, and on odd frames of a computer match, the clamp is
// all that runs: nothing else moves and nothing is drawn.
TEST_P(ClampTest, PutsTheRightPaddleBackIntoItsArea)
{
    const ClampCase& c = GetParam();
    struct Kind {
        bool vsCpu;
        uint64_t frame;
    };
    for (Kind kind : {Kind{false, 120}, Kind{false, 121}, Kind{true, 121}}) {
        g_vsCpu = kind.vsCpu;
        g_frameCount = kind.frame;
        SetRightPaddle(c.knobLeft - 9, c.knobTop - 9);
        std::srand(7);
        UpdateCpu();
        EXPECT_EQ(g_rightKnob.left, c.knobLeftAfter) << c.why;
        EXPECT_EQ(g_rightKnob.top, c.knobTopAfter) << c.why;
        EXPECT_EQ(g_rightPaddle.left, c.knobLeftAfter - 9) << c.why;
        EXPECT_EQ(g_rightPaddle.top, c.knobTopAfter - 9) << c.why;
        int next = Draw();
        EXPECT_EQ(next, NextDrawAfter(7, 0)) << c.why << ": nothing may be drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cpu, ClampTest,
    testing::Values(ClampCase{"left of 329", 328, 284, 330, 284}, ClampCase{"at 329", 329, 284, 329, 284},
                    ClampCase{"right of 622", 623, 284, 621, 284}, ClampCase{"at 622", 622, 284, 622, 284},
                    ClampCase{"above row 124", 500, 123, 500, 125}, ClampCase{"at row 124", 500, 124, 500, 124},
                    ClampCase{"below row 438", 500, 439, 500, 437}, ClampCase{"at row 438", 500, 438, 500, 438},
                    ClampCase{"back from a warp, and below", 4000000, 500, 621, 437},
                    ClampCase{"out at a corner", 300, 100, 330, 125}));

struct MoveCase {
    const char* why;
    uint64_t frame;
    RECT puck;
    int32_t knobLeftAfter;
    int32_t knobTopAfter;
};

class MoveTest : public CpuTest, public testing::WithParamInterface<MoveCase> {};

// Draws that fail every jitter test and do not warp leave only the fixed
// rules: jitter by frame count, follow, chase, track.
TEST_P(MoveTest, FixedRulesOfAMoveFrame)
{
    const MoveCase& c = GetParam();
    std::srand(SeedWhere([](const int* d) { return NoJitter(d) && !Warps(d); }));
    g_frameCount = c.frame;
    SetRightPaddle(491, 275);  // knob (500, 284)
    g_puck = c.puck;
    UpdateCpu();
    EXPECT_EQ(g_rightKnob.left, c.knobLeftAfter) << c.why;
    EXPECT_EQ(g_rightKnob.top, c.knobTopAfter) << c.why;
    EXPECT_EQ(g_rightPaddle.left, c.knobLeftAfter - 9) << c.why;
    EXPECT_EQ(g_rightPaddle.top, c.knobTopAfter - 9) << c.why;
}

// The left knob stands at 39, so following always steps left.
INSTANTIATE_TEST_SUITE_P(
    Cpu, MoveTest,
    testing::Values(
        MoveCase{"jitter up, follow, chase left, track up", 2, {300, 200, 640, 480}, 490, 277},
        MoveCase{"jitter down, follow, chase left, track down", 8, {300, 400, 640, 480}, 490, 291},
        MoveCase{"jitter left, follow, chase right, track up", 4 * 5, {600, 100, 640, 480}, 495, 282},
        MoveCase{"jitter right, follow, chase right", 6, {600, 284, 640, 480}, 505, 284},
        MoveCase{"same column, puck below: down by 2s", 12, {495, 400, 640, 480}, 495, 291},
        MoveCase{"same column, puck above: up by 2s", 12, {495, 100, 640, 480}, 495, 267},
        MoveCase{"same column on a tenth frame: up by 2s whatever the rows", 10, {490, 400, 640, 480}, 490,
                 276}));

// Frame 4 has no frame-count jitter, so each draw's own move shows alone.
TEST_F(CpuTest, EachJitterDrawMovesInItsOwnDirection)
{
    struct {
        const char* why;
        int32_t knobLeft;
        int32_t knobTop;
    } expected[4] = {{"left", 485, 284}, {"right", 495, 284}, {"up", 490, 281}, {"down", 490, 287}};
    for (int test = 0; test < 4; ++test) {
        std::srand(SeedWhere([test](const int* d) {
            for (int i = 0; i < 4; ++i) {
                if (d[i] % 5 != (i == test ? i : 4))
                    return false;
            }
            return !Warps(d);
        }));
        g_frameCount = 4;
        SetRightPaddle(491, 275);
        g_puck = {300, 284, 640, 480};
        UpdateCpu();
        // then follow left 5, chase left 5, track toward row 284
        EXPECT_EQ(g_rightKnob.left, expected[test].knobLeft) << expected[test].why;
        EXPECT_EQ(g_rightKnob.top, expected[test].knobTop) << expected[test].why;
    }
}

TEST_F(CpuTest, DoubleSpeedFramesDoubleEveryStep)
{
    std::srand(SeedWhere([](const int* d) { return NoJitter(d) && !Warps(d); }));
    g_frameCount = 2;
    g_rightSpeed = 10;
    SetRightPaddle(491, 275);
    g_puck = {300, 200, 640, 480};
    UpdateCpu();
    EXPECT_EQ(g_rightKnob.left, 480);
    EXPECT_EQ(g_rightKnob.top, 272);
}

TEST_F(CpuTest, RandomWarpTakesThePaddleOffTheTableAndTheClampBringsItBack)
{
    // Only the vertical jitter matters here: the warp decides the column.
    std::srand(SeedWhere([](const int* d) { return d[2] % 5 != 2 && d[3] % 5 != 3 && Warps(d); }));
    g_frameCount = 2;
    SetRightPaddle(491, 275);
    g_puck = {300, 200, 640, 480};
    UpdateCpu();
    EXPECT_GT(g_rightPaddle.left, 640);
    EXPECT_EQ(g_rightKnob.left, g_rightPaddle.left) << "both records go to the same place";
    EXPECT_EQ(g_rightKnob.top, 277) << "vertical tracking still runs after the warp";
    g_frameCount = 3;
    UpdateCpu();
    EXPECT_EQ(g_rightPaddle.left, 612);
    EXPECT_EQ(g_rightKnob.left, 621);
}

TEST_F(CpuTest, NoRandomWarpWithoutTheDraws)
{
    std::srand(SeedWhere([](const int* d) { return NoJitter(d) && !Warps(d); }));
    g_frameCount = 2;
    SetRightPaddle(491, 275);
    UpdateCpu();
    EXPECT_LT(g_rightKnob.left, 640);
}

// The sixtieth frame warps whatever the draws; in the next frame the rally
// cannot hit the paddle, and the clamp then puts it at the right end.
TEST_F(CpuTest, PeriodicWarpMissesTheNextFramesHit)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        StartRally(true);
        std::srand(seed);
        g_frameCount = 60;
        g_leftGate = g_rightGate = false;
        Poll({});
        UpdateMatch();
        ASSERT_GT(g_rightPaddle.left, 640) << "seed " << seed;
        g_rightPaddle.top = 280;
        g_rightKnob.top = 289;
        g_puck = {610, 295, 640, 480};
        g_puckVX = 4;
        g_puckVY = 1;
        RecordedSoundCalls().clear();
        g_frameCount = 61;
        UpdateMatch();
        EXPECT_EQ(g_puckVX, 4) << "no hit on a paddle that is not there";
        EXPECT_TRUE(Sounds().empty());
        EXPECT_EQ(g_rightPaddle.left, 612);
        EXPECT_EQ(g_rightKnob.left, 621);
        EXPECT_TRUE(g_rightPaddle.top < g_puck.top && g_puck.top < g_rightPaddle.top + 36)
            << "where a hit would have been";
    }
}

TEST_F(CpuTest, NothingButTheClampInATwoPersonMatchOnEvenFrames)
{
    g_vsCpu = false;
    for (uint64_t frame : {2u, 10u, 60u}) {
        g_frameCount = frame;
        SetRightPaddle(491, 275);
        std::srand(3);
        UpdateCpu();
        EXPECT_EQ(g_rightKnob.left, 500);
        EXPECT_EQ(g_rightKnob.top, 284);
        int next = Draw();
        EXPECT_EQ(next, NextDrawAfter(3, 0));
    }
}

TEST_F(CpuTest, AMoveFrameDrawsSixNumbers)
{
    g_frameCount = 2;
    std::srand(5);
    UpdateCpu();
    int next = Draw();
    EXPECT_EQ(next, NextDrawAfter(5, 6));
}

// A warp in the frame of a goal: no clamp runs in the pause, so the paddle
// stays off the table until the next round puts it back.
TEST_F(CpuTest, WarpInAGoalFrameLastsUntilTheNextRound)
{
    g_roundReady = true;
    g_leftGate = false;
    g_puck = {-5, 200, 640, 480};
    g_puckVX = -5;
    g_frameCount = 59;
    Poll({});
    UpdateGame();
    ASSERT_TRUE(g_rightScored);
    ASSERT_GT(g_rightPaddle.left, 640);
    for (int frame = 0; frame < 119; ++frame) {
        UpdateGame();
        ASSERT_GT(g_rightPaddle.left, 640) << "pause frame " << frame;
    }
    UpdateGame();  // the round is set up again
    EXPECT_EQ(g_rightPaddle.left, 575);
    EXPECT_EQ(g_rightKnob.left, 584);
}

// The computer never serves: the puck waits on its knob.
TEST_F(CpuTest, ComputerNeverServes)
{
    StartRound(true, false);
    g_roundReady = true;
    for (int frame = 0; frame < 300; ++frame) {
        Poll({});
        UpdateGame();
    }
    EXPECT_FALSE(g_puckInPlay);
    EXPECT_EQ(g_puck.left, 571);
    EXPECT_EQ(g_puck.top, g_rightKnob.top);
    EXPECT_EQ(g_rightKnob.left, 584);
    EXPECT_EQ(g_rightKnob.top, 284);
}

}  // namespace
