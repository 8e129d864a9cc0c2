// The puck in a match: the serve and the slowdowns, walls, paddle hits,
// gates, goals, power and the best power of the run.
#include "play_fixture.h"

namespace {

// Expected entries for the recorded sound list. Sounds() returns every call since the last clear,
// in order, so a case lists each sound of its frame, repeats included, as the both-sides slowdown
// case does with two SLOWDOWN entries.
const SoundCall BOUNCE = Played(SEG_SE_BOUNCE, DMUS_SEGF_SECONDARY);
const SoundCall GOAL = Played(SEG_SE_GOAL, DMUS_SEGF_SECONDARY);
const SoundCall SHOT = Played(SEG_SE_SHOT, DMUS_SEGF_SECONDARY);
const SoundCall SLOWDOWN = Played(SEG_SE_SLOWDOWN, DMUS_SEGF_SECONDARY);

// ---- serve and slowdown ---------------------------------------------------

struct Step {
    // One frame of a ServeCase: the controls polled before UpdateMatch, then what must hold after
    // it. A side's slowdown reads 1 while that side may still slow the puck, and 0 once it has
    // done so this round.
    Controls controls;
    bool inPlay;
    uint8_t leftSlowdown;
    uint8_t rightSlowdown;
    std::vector<SoundCall> sounds;
};

struct ServeCase {
    const char* why;
    bool vsCpu;
    bool leftServes;
    Controls before;  // held in the frame before the round's first
    std::vector<Step> steps;
};

class ServeTest : public PlayTest, public testing::WithParamInterface<ServeCase> {};

TEST_P(ServeTest, FrameByFrame)
{
    const ServeCase& c = GetParam();
    StartRound(c.vsCpu, c.leftServes);
    // Set after StartRound, which has already chosen the server from 100 or 101 in ResetRound, so
    // the serving side stays as the case asks.
    g_frameCount = 101;  // an odd frame: the computer only clamps
    g_leftPow = 3;       // so that a slowdown shows
    g_rightPow = 4;
    // Polled once before the steps so that step 0 sees these controls as the previous frame. A key
    // held here and in step 0 is not a fresh press, which is how the third case keeps Enter from
    // serving.
    Poll(c.before);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Cleared for each step, so a step's expected list holds only the sounds of its own frame.
        RecordedSoundCalls().clear();
        Poll(step.controls);
        UpdateMatch();
        EXPECT_EQ(g_puckInPlay, step.inPlay) << c.why << ", frame " << i;
        EXPECT_EQ(g_leftSlowdown, step.leftSlowdown) << c.why << ", frame " << i;
        EXPECT_EQ(g_rightSlowdown, step.rightSlowdown) << c.why << ", frame " << i;
        EXPECT_EQ(Sounds(), step.sounds) << c.why << ", frame " << i;
    }
    // A spent slowdown resets the other side's power to 1. The powers start at 3 and 4, so when
    // both sides slow down both end at 1; when only the left does, the right power is 1 and the
    // left stays 3.
    EXPECT_EQ(g_rightPow, g_leftSlowdown ? 4 : 1) << c.why;
    EXPECT_EQ(g_leftPow, g_rightSlowdown ? 3 : 1) << c.why;
}

// Enter and the right mouse button are the left side's serve and slowdown keys, and the colon and
// pad button 0 are the right side's, as the cases bear out.
const Controls ENTER{.keys = {DIK_RETURN}};
const Controls COLON{.keys = {DIK_COLON}};
const Controls RIGHT_BUTTON{.mouseRight = true};
const Controls PAD_BUTTON{.padButton0 = true};
// Held between presses, it is the release that lets Enter, the colon or pad button 0 act again.
// The first case holds the right mouse button through three frames and still slows down in the
// second, so that button needs no release.
const Controls NONE{};
// Named, not written in place: GCC 12 warns falsely (-Wmaybe-uninitialized)
// on a vector inside a brace list here in optimised builds.
const Controls ENTER_AND_COLON{.keys = {DIK_RETURN, DIK_COLON}};

// In the computer case the first step holds nothing and the puck stays unserved. The colon then
// serves for the right side and, after a release, slows down, so neither action is done for the
// player.
INSTANTIATE_TEST_SUITE_P(
    Match, ServeTest,
    testing::Values(
        ServeCase{"the right mouse button held serves, then spends the slowdown",
                  false, true, NONE,
                  {{RIGHT_BUTTON, true, 1, 1, {SHOT}}, {RIGHT_BUTTON, true, 0, 1, {SLOWDOWN}},
                   {RIGHT_BUTTON, true, 0, 1, {}}}},
        ServeCase{"Enter must be released between serve and slowdown",
                  false, true, NONE,
                  {{ENTER, true, 1, 1, {SHOT}}, {ENTER, true, 1, 1, {}}, {NONE, true, 1, 1, {}},
                   {ENTER, true, 0, 1, {SLOWDOWN}}}},
        ServeCase{"Enter held from before the round does not serve",
                  false, true, ENTER,
                  {{ENTER, false, 1, 1, {}}, {NONE, false, 1, 1, {}}, {ENTER, true, 1, 1, {SHOT}}}},
        ServeCase{"the colon serves and slows down for the right side",
                  false, false, NONE,
                  {{COLON, true, 1, 1, {SHOT}}, {COLON, true, 1, 1, {}}, {NONE, true, 1, 1, {}},
                   {COLON, true, 1, 0, {SLOWDOWN}}}},
        ServeCase{"pad button 0 must be released too",
                  false, false, NONE,
                  {{PAD_BUTTON, true, 1, 1, {SHOT}}, {PAD_BUTTON, true, 1, 1, {}}, {NONE, true, 1, 1, {}},
                   {PAD_BUTTON, true, 1, 0, {SLOWDOWN}}}},
        ServeCase{"against the computer the right side's serve and slowdown stay with the player",
                  true, false, NONE,
                  {{NONE, false, 1, 1, {}}, {COLON, true, 1, 1, {SHOT}}, {NONE, true, 1, 1, {}},
                   {COLON, true, 1, 0, {SLOWDOWN}}}},
        ServeCase{"the other side's serve keys do nothing",
                  false, true, NONE,
                  {{COLON, false, 1, 1, {}}, {PAD_BUTTON, false, 1, 1, {}}}},
        ServeCase{"a slowdown is used once per round",
                  false, true, NONE,
                  {{ENTER, true, 1, 1, {SHOT}}, {NONE, true, 1, 1, {}}, {ENTER, true, 0, 1, {SLOWDOWN}},
                   {NONE, true, 0, 1, {}}, {ENTER, true, 0, 1, {}}}},
        ServeCase{"both sides slow down in one frame",
                  false, true, NONE,
                  {{ENTER, true, 1, 1, {SHOT}}, {NONE, true, 1, 1, {}},
                   {ENTER_AND_COLON, true, 0, 0, {SLOWDOWN, SLOWDOWN}}}}));

TEST_F(PlayTest, TheServedPuckLeavesDiagonallyFromWhereItRode)
{
    for (bool leftServes : {true, false}) {
        StartRound(false, leftServes);
        // One frame of the server's down key (the arrow for the left side, K for the right) moves
        // its knob to row 289, and the unserved puck rides along with it.
        Poll({.keys = {leftServes ? DIK_DOWN : DIK_K}});
        UpdateMatch();
        int32_t knobTop = leftServes ? g_leftKnob.top : g_rightKnob.top;
        EXPECT_EQ(knobTop, 289);
        EXPECT_EQ(g_puck.top, 289) << "the puck rides on the server's knob";
        Poll({.keys = {leftServes ? DIK_RETURN : DIK_COLON}});
        UpdateMatch();
        ASSERT_TRUE(g_puckInPlay);
        // The serve only sets the velocity, one pixel on each axis away from the server: down and
        // right for the left side, up and left for the right.
        EXPECT_EQ(g_puck.left, leftServes ? 52 : 571) << "the puck stays put in the serve frame";
        EXPECT_EQ(g_puck.top, 289);
        EXPECT_EQ(g_puckVX, leftServes ? 1 : -1);
        EXPECT_EQ(g_puckVY, leftServes ? 1 : -1);
        Poll({});
        UpdateMatch();
        // The next frame moves the puck by that velocity: 52 + 1 = 53 and 289 + 1 = 290 for the
        // left server, and 571 - 1 = 570 and 289 - 1 = 288 for the right.
        EXPECT_EQ(g_puck.left, leftServes ? 53 : 570);
        EXPECT_EQ(g_puck.top, leftServes ? 290 : 288);
    }
}

TEST_F(PlayTest, SlowdownKeepsThePuckVelocityAndResetsTheOtherPower)
{
    StartRally(false);
    g_puckVX = -7;
    g_puckVY = 1;
    g_leftPow = 9;
    g_rightPow = 8;
    // The colon in mid-rally is the right side's slowdown. It resets the left power from 9 to 1
    // and leaves the puck's (-7, 1) and the right power of 8 alone.
    Poll(COLON);
    UpdateMatch();
    EXPECT_EQ(g_puckVX, -7);
    EXPECT_EQ(g_puckVY, 1);
    EXPECT_EQ(g_leftPow, 1);
    EXPECT_EQ(g_rightPow, 8);
}

// ---- rally: walls, hits, gates and goals ----------------------------------

struct RallyCase {
    // One rally frame. The test places the puck one velocity step short of (left, top) so that
    // UpdateMatch's move lands it exactly there, then checks what that landing turned, raised,
    // opened or scored.
    const char* why;
    int32_t left;  // where the puck lands this frame
    // Rows 123 and above meet the top wall, and rows 439 and below meet the bottom. vy flips and a
    // bounce plays, but the puck keeps the row it landed on.
    int32_t top;
    // A paddle turns a puck only if it moves toward that paddle and its landing point lies
    // strictly inside the box, so x 30 and 66 miss while 31 and 65 hit. Only the landing point is
    // tested, so at vx -36 a puck going from 66 to 30 passes the box untouched.
    int16_t vx;
    int16_t vy;
    // True for a closed gate. The left gate turns a puck landing at x 31 or less, and the right
    // gate one landing at 591 or more. The turn sets vx to that side's power without raising it
    // and leaves the gate false.
    bool leftGate;
    bool rightGate;
    // After a paddle hit, vx is the hitter's power before the hit: 4 off the left paddle and -6
    // off the right. That power is then raised by one.
    int16_t vxAfter;
    int16_t vyAfter;
    int16_t leftPowAfter;   // both powers start at 4 and 6
    int16_t rightPowAfter;
    bool leftGateAfter;
    bool rightGateAfter;
    // Landing at x -10 or less scores for the right side, and 632 or more for the left. One frame
    // can both turn the puck at a gate and score, which plays BOUNCE then GOAL.
    int16_t leftScore;
    int16_t rightScore;
    std::vector<SoundCall> sounds;
};

class RallyTest : public PlayTest, public testing::WithParamInterface<RallyCase> {};

TEST_P(RallyTest, OneFrame)
{
    const RallyCase& c = GetParam();
    StartRally(false);
    g_frameCount = 101;
    g_leftPow = 4;
    g_rightPow = 6;
    g_leftGate = c.leftGate;
    g_rightGate = c.rightGate;
    g_puckVX = c.vx;
    g_puckVY = c.vy;
    // Stepped back by the velocity: the right-paddle case lands at 576 with vx 2, so the puck
    // starts at 574.
    g_puck.left = c.left - c.vx;
    g_puck.top = c.top - c.vy;
    // A marker: a goal frame sets the timer to 1, and any other frame leaves 120, as the last
    // checks expect.
    g_phaseTimer = 120;
    Poll({});
    UpdateMatch();
    EXPECT_EQ(g_puck.left, c.left) << c.why << ": the position is never corrected";
    EXPECT_EQ(g_puck.top, c.top) << c.why;
    EXPECT_EQ(g_puckVX, c.vxAfter) << c.why;
    EXPECT_EQ(g_puckVY, c.vyAfter) << c.why;
    EXPECT_EQ(g_leftPow, c.leftPowAfter) << c.why;
    EXPECT_EQ(g_rightPow, c.rightPowAfter) << c.why;
    EXPECT_EQ(g_leftGate, c.leftGateAfter) << c.why;
    EXPECT_EQ(g_rightGate, c.rightGateAfter) << c.why;
    EXPECT_EQ(g_leftScore, c.leftScore) << c.why;
    EXPECT_EQ(g_rightScore, c.rightScore) << c.why;
    EXPECT_EQ(g_leftScored, c.leftScore == 1) << c.why;
    EXPECT_EQ(g_rightScored, c.rightScore == 1) << c.why;
    EXPECT_EQ(g_phaseTimer, c.leftScore + c.rightScore ? 1 : 120) << c.why;
    EXPECT_EQ(Sounds(), c.sounds) << c.why;
}

// Paddles stand at their start: left disc box (30..66, 275..311), right (575..611, 275..311).
INSTANTIATE_TEST_SUITE_P(
    Match, RallyTest,
    testing::Values(
        RallyCase{"free flight", 200, 200, -3, 1, true, true, -3, 1, 4, 6, true, true, 0, 0, {}},
        RallyCase{"top wall: turned, not put back", 123, 123, -3, -1, true, true, -3, 1, 4, 6, true, true, 0, 0,
                  {BOUNCE}},
        RallyCase{"row 124 is still on the table", 200, 124, -3, -1, true, true, -3, -1, 4, 6, true, true, 0, 0,
                  {}},
        RallyCase{"bottom wall", 200, 439, 3, 1, true, true, 3, -1, 4, 6, true, true, 0, 0, {BOUNCE}},
        RallyCase{"row 438 is still on the table", 200, 438, 3, 1, true, true, 3, 1, 4, 6, true, true, 0, 0, {}},
        RallyCase{"left paddle hit returns at the power, then raises it", 31, 276, -2, 1, false, true, 4, 1, 5,
                  6, false, true, 0, 0, {BOUNCE}},
        RallyCase{"far corner of the left box hits", 65, 310, -2, 1, false, true, 4, 1, 5, 6, false, true, 0, 0,
                  {BOUNCE}},
        RallyCase{"left box edge x = 30 misses", 30, 290, -2, 1, false, true, -2, 1, 4, 6, false, true, 0, 0,
                  {}},
        RallyCase{"left box edge x = 66 misses", 66, 290, -2, 1, false, true, -2, 1, 4, 6, false, true, 0, 0,
                  {}},
        RallyCase{"left box edge y = 275 misses", 40, 275, -2, 1, false, true, -2, 1, 4, 6, false, true, 0, 0,
                  {}},
        RallyCase{"left box edge y = 311 misses", 40, 311, -2, 1, false, true, -2, 1, 4, 6, false, true, 0, 0,
                  {}},
        RallyCase{"a puck moving right passes the left paddle", 40, 290, 2, 1, false, true, 2, 1, 4, 6, false,
                  true, 0, 0, {}},
        RallyCase{"at 36 a frame the puck jumps the box", 30, 290, -36, 1, false, true, -36, 1, 4, 6, false,
                  true, 0, 0, {}},
        RallyCase{"right paddle hit", 576, 276, 2, 1, true, false, -6, 1, 4, 7, true, false, 0, 0, {BOUNCE}},
        RallyCase{"right box edge x = 611 misses", 611, 290, 2, 1, true, false, 2, 1, 4, 6, true, false, 0, 0,
                  {}},
        RallyCase{"closed left gate turns the puck at the power without raising it", 31, 200, -2, 1, true, true,
                  4, 1, 4, 6, false, true, 0, 0, {BOUNCE}},
        RallyCase{"x = 32 is not past the left gate", 32, 200, -2, 1, true, true, -2, 1, 4, 6, true, true, 0, 0,
                  {}},
        RallyCase{"closed right gate", 591, 200, 2, 1, true, true, -6, 1, 4, 6, true, false, 0, 0, {BOUNCE}},
        RallyCase{"x = 590 is not past the right gate", 590, 200, 2, 1, true, true, 2, 1, 4, 6, true, true, 0, 0,
                  {}},
        RallyCase{"gate and goal line in one frame: bounce and still a goal", -15, 200, -40, 1, true, true, 4,
                  1, 4, 6, false, true, 0, 1, {BOUNCE, GOAL}},
        RallyCase{"second arrival at the left edge scores", -10, 200, -5, 1, false, true, -5, 1, 4, 6, false,
                  true, 0, 1, {GOAL}},
        RallyCase{"x = -9 is not yet a goal", -9, 200, -5, 1, false, true, -5, 1, 4, 6, false, true, 0, 0, {}},
        RallyCase{"right gate and goal line in one frame", 640, 200, 40, 1, true, true, -6, 1, 4, 6, true,
                  false, 1, 0, {BOUNCE, GOAL}},
        RallyCase{"second arrival at the right edge scores", 632, 200, 5, 1, true, false, 5, 1, 4, 6, true,
                  false, 1, 0, {GOAL}},
        RallyCase{"x = 631 is not yet a goal", 631, 200, 5, 1, true, false, 5, 1, 4, 6, true, false, 0, 0,
                  {}}));

TEST_F(PlayTest, EachHitReturnsAtTheCurrentPowerAndRaisesIt)
{
    StartRally(false);
    for (int16_t hit = 1; hit <= 5; ++hit) {
        // Placed inside the left box each time, one step toward the paddle. The first hit returns
        // at 1, so the round starts the power at 1; hit n returns at n and leaves n + 1.
        g_puck.left = 50;
        g_puck.top = 290;
        g_puckVX = -1;
        g_puckVY = 0;
        Poll({});
        UpdateMatch();
        EXPECT_EQ(g_puckVX, hit) << "hit " << hit;
        EXPECT_EQ(g_leftPow, hit + 1);
    }
}

TEST_F(PlayTest, PowerStaysAtTheTopOfItsRangeInsteadOfWrapping)
{
    StartRally(false);
    // 32767 is the top of int16_t. A hit returns the puck at that speed, and the power does not go
    // past it.
    g_leftPow = 32767;
    g_rightPow = 32767;
    // One step outside each box: 32 with vx -1 lands at 31 inside the left box, then 575 with vx 1
    // lands at 576 inside the right. A vy of 0 keeps the row at 290.
    g_puck.left = 32;
    g_puck.top = 289;
    g_puckVX = -1;
    Poll({});
    UpdateMatch();
    EXPECT_EQ(g_puckVX, 32767);
    EXPECT_EQ(g_leftPow, 32767);
    g_puck.left = 575;
    g_puckVX = 1;
    g_puckVY = 0;
    UpdateMatch();
    EXPECT_EQ(g_puckVX, -32767);
    EXPECT_EQ(g_rightPow, 32767);
}

// The scorer's power, and the best power before and after the goal. A raise needs a power above
// the best, as the equal case shows.
struct HiPowCase {
    const char* why;
    Side scorer;
    int16_t pow;
    int16_t hiPowBefore;
    int16_t hiPowAfter;
};

class HiPowTest : public PlayTest, public testing::WithParamInterface<HiPowCase> {};

TEST_P(HiPowTest, TheScorersPowerRaisesTheBest)
{
    const HiPowCase& c = GetParam();
    StartRally(false);
    g_leftGate = g_rightGate = false;
    g_hiPow = c.hiPowBefore;
    (c.scorer == Side::Left ? g_leftPow : g_rightPow) = c.pow;
    (c.scorer == Side::Left ? g_rightPow : g_leftPow) = 20;  // the loser's power never counts
    g_puck.top = 200;
    // One step from a goal: 630 + 5 lands at 635, past 632, for the left side; -8 - 5 lands at
    // -13, past -10, for the right.
    g_puck.left = c.scorer == Side::Left ? 630 : -8;
    g_puckVX = c.scorer == Side::Left ? 5 : -5;
    Poll({});
    UpdateMatch();
    ASSERT_TRUE(c.scorer == Side::Left ? g_leftScored : g_rightScored) << c.why;
    EXPECT_EQ(g_hiPow, c.hiPowAfter) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Match, HiPowTest,
                         testing::Values(HiPowCase{"left beats the best", Side::Left, 7, 5, 7},
                                         HiPowCase{"left below the best", Side::Left, 3, 5, 5},
                                         HiPowCase{"right beats the best", Side::Right, 9, 5, 9},
                                         HiPowCase{"right equal to the best", Side::Right, 5, 5, 5}));

TEST_F(PlayTest, PuckServedOutsideTheWallRunsAlongIt)
{
    StartRound(false, true);
    SetLeftPaddle(30, 106);  // knob at 115 after an overshoot
    Poll(ENTER);
    UpdateMatch();
    ASSERT_TRUE(g_puckInPlay);
    EXPECT_EQ(g_puck.top, 115);
    // Because the position is never corrected, each frame lands the puck beyond the wall again and
    // flips vy: 115 + 1 = 116, then 116 - 1 = 115, with a bounce sound every frame.
    for (int32_t top : {116, 115, 116, 115}) {
        RecordedSoundCalls().clear();
        Poll({});
        UpdateMatch();
        EXPECT_EQ(g_puck.top, top);
        EXPECT_EQ(Sounds(), std::vector<SoundCall>{BOUNCE});
    }
}

// The frame of a goal still moves the paddles; the next frames are the pause.
TEST_F(PlayTest, GoalFrameStillMovesThePaddlesThenTheTableStandsStill)
{
    StartRally(false);
    // Ready, so UpdateGame runs the match. The left gate is open, and the puck's step from -5 by
    // -5 lands at -10, a goal for the right side.
    g_roundReady = true;
    g_leftGate = false;
    g_puck.left = -5;
    g_puck.top = 200;
    g_puckVX = -5;
    Poll({.keys = {DIK_DOWN, DIK_RIGHT}});
    UpdateGame();
    ASSERT_TRUE(g_rightScored);
    EXPECT_EQ(g_leftKnob.left, 44);
    EXPECT_EQ(g_leftKnob.top, 289);
    // The same keys again. The knob, the puck at -10 and the score all stay put, so the pause
    // neither moves anything nor counts the goal twice.
    Poll({.keys = {DIK_DOWN, DIK_RIGHT}});
    UpdateGame();
    EXPECT_EQ(g_puck.left, -10);
    EXPECT_EQ(g_leftKnob.left, 44);
    EXPECT_EQ(g_leftKnob.top, 289);
    EXPECT_EQ(g_rightScore, 1);
}

}  // namespace
