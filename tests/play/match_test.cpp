// The match step: paddle bounds (tested before the step, so they overshoot),
// the mouse drag, the serve and the slowdowns, walls, paddle hits, gates,
// goals, power and the best power of the run.
#include "play_fixture.h"

namespace {

// Every effect the match step is expected to play is logged as a secondary segment; Sounds() is
// compared against lists of these four.
const SoundCall BOUNCE = Played(SEG_SE_BOUNCE, DMUS_SEGF_SECONDARY);
const SoundCall GOAL = Played(SEG_SE_GOAL, DMUS_SEGF_SECONDARY);
const SoundCall SHOT = Played(SEG_SE_SHOT, DMUS_SEGF_SECONDARY);
const SoundCall SLOWDOWN = Played(SEG_SE_SLOWDOWN, DMUS_SEGF_SECONDARY);

// Side picks which paddle's globals a table row sets and checks.
enum class Side { Left, Right };

// ---- vertical bounds ----------------------------------------------------

struct VerticalCase {
    const char* why;
    Side side;
    bool vsCpu;
    bool inPlay;
    int32_t knobTop;
    Controls controls;
    int32_t knobTopAfter;
};

class VerticalBoundsTest : public PlayTest, public testing::WithParamInterface<VerticalCase> {};

TEST_P(VerticalBoundsTest, StepsAndStops)
{
    const VerticalCase& c = GetParam();
    // Rows that start in play use a rally, and the others use a round waiting for the left serve;
    // the bottom bound depends on this, since before the serve the left knob stops at 428, but in
    // play it stops at 438.
    if (c.inPlay)
        StartRally(c.vsCpu);
    else
        StartRound(c.vsCpu, true);
    // The computer's burst comes on frames divisible by 30 (see SpeedTest), and 101 is not one of
    // them, so its speed stays at 5.
    g_frameCount = 101;  // an odd frame: the computer only clamps
    RECT& knob = c.side == Side::Left ? g_leftKnob : g_rightKnob;
    RECT& paddle = c.side == Side::Left ? g_leftPaddle : g_rightPaddle;
    // Example: knobTop 284 puts the paddle top at 275, the starting row that RallyTest assumes.
    if (c.side == Side::Left)
        SetLeftPaddle(30, c.knobTop - 9);
    else
        SetRightPaddle(575, c.knobTop - 9);
    Poll(c.controls);
    UpdateMatch();
    // The bound is tested on the position before the step, so a move that starts inside is taken
    // whole: 125 going up at double speed becomes 115, past the top row of 124, while at 124 the
    // move up is refused.
    EXPECT_EQ(knob.top, c.knobTopAfter) << c.why;
    EXPECT_EQ(paddle.top, c.knobTopAfter - 9) << c.why;
}

// When up is refused and down is also held, the step goes down instead, for example 124 + 5 = 129.
// The right side has only the 438 bound, even before the serve, and in play its move down from 437
// is undone within the same frame. Against the computer, the right side ignores K and the stick.
INSTANTIATE_TEST_SUITE_P(
    Match, VerticalBoundsTest,
    testing::Values(
        VerticalCase{"left up", Side::Left, false, false, 284, {.keys = {DIK_UP}}, 279},
        VerticalCase{"left up at double speed overshoots the top", Side::Left, false, false, 125,
                     {.keys = {DIK_UP, DIK_SPACE}}, 115},
        VerticalCase{"left up stops at the top row", Side::Left, false, false, 124, {.keys = {DIK_UP}}, 124},
        VerticalCase{"left up blocked falls through to down", Side::Left, false, false, 124,
                     {.keys = {DIK_UP, DIK_DOWN}}, 129},
        VerticalCase{"left down before the serve", Side::Left, false, false, 427, {.keys = {DIK_DOWN}}, 432},
        VerticalCase{"left down before the serve stops at 428", Side::Left, false, false, 428,
                     {.keys = {DIK_DOWN}}, 428},
        VerticalCase{"left down before the serve overshoots at double speed", Side::Left, false, false, 427,
                     {.keys = {DIK_DOWN, DIK_SPACE}}, 437},
        VerticalCase{"left down in play goes on to 438", Side::Left, false, true, 437, {.keys = {DIK_DOWN}},
                     442},
        VerticalCase{"left down in play stops at 438", Side::Left, false, true, 438, {.keys = {DIK_DOWN}}, 438},
        VerticalCase{"left keys work in a computer match", Side::Left, true, false, 284, {.keys = {DIK_DOWN}},
                     289},
        VerticalCase{"right up with 8", Side::Right, false, false, 125, {.keys = {DIK_8}}, 120},
        VerticalCase{"right up stops at the top row", Side::Right, false, false, 124, {.keys = {DIK_8}}, 124},
        VerticalCase{"right down has no bound before the serve but 438", Side::Right, false, false, 437,
                     {.keys = {DIK_K}}, 442},
        VerticalCase{"right down stops at 438", Side::Right, false, false, 438, {.keys = {DIK_K}}, 438},
        VerticalCase{"right double speed with the semicolon", Side::Right, false, false, 284,
                     {.keys = {DIK_K, DIK_SEMICOLON}}, 294},
        VerticalCase{"right double speed with pad button 1", Side::Right, false, false, 284,
                     {.keys = {DIK_K}, .padButton1 = true}, 294},
        VerticalCase{"stick down past 128", Side::Right, false, false, 284, {.padY = 129}, 289},
        VerticalCase{"stick at 128 is inside", Side::Right, false, false, 284, {.padY = 128}, 284},
        VerticalCase{"stick up past -128", Side::Right, false, false, 284, {.padY = -129}, 279},
        VerticalCase{"stick at -128 is inside", Side::Right, false, false, 284, {.padY = -128}, 284},
        VerticalCase{"the computer's side ignores K", Side::Right, true, false, 284, {.keys = {DIK_K}}, 284},
        VerticalCase{"the computer's side ignores the stick", Side::Right, true, false, 284, {.padY = -256},
                     284},
        VerticalCase{"right down in play is clamped back in the same frame", Side::Right, false, true, 437,
                     {.keys = {DIK_K}}, 437}));

// ---- horizontal bounds (puck in play) -------------------------------------

struct HorizontalCase {
    const char* why;
    Side side;
    bool vsCpu;
    bool gateClosed;
    int32_t knobLeft;
    Controls controls;
    int32_t knobLeftAfter;
};

class HorizontalBoundsTest : public PlayTest, public testing::WithParamInterface<HorizontalCase> {};

TEST_P(HorizontalBoundsTest, StepsAndStops)
{
    const HorizontalCase& c = GetParam();
    // Sideways moves happen only with the puck in play (see
    // PaddlesDoNotMoveSidewaysBeforeTheServe), so every row starts a rally.
    StartRally(c.vsCpu);
    g_frameCount = 101;
    RECT& knob = c.side == Side::Left ? g_leftKnob : g_rightKnob;
    RECT& paddle = c.side == Side::Left ? g_leftPaddle : g_rightPaddle;
    if (c.side == Side::Left) {
        g_leftGate = c.gateClosed;
        // Paddle top 275 puts the knob top at 284; only the column changes here.
        SetLeftPaddle(c.knobLeft - 9, 275);
    } else {
        g_rightGate = c.gateClosed;
        SetRightPaddle(c.knobLeft - 9, 275);
    }
    Poll(c.controls);
    UpdateMatch();
    EXPECT_EQ(knob.left, c.knobLeftAfter) << c.why;
    EXPECT_EQ(paddle.left, c.knobLeftAfter - 9) << c.why;
    // The limits are recomputed in each step from the gates: the left minimum is 32 with its gate
    // closed and 0 with it open, and the right maximum is 590 with the gate closed and 622 with it
    // open. They are checked in every row, whichever side moved.
    EXPECT_EQ(g_leftMinX, g_leftGate ? 32 : 0) << c.why;
    EXPECT_EQ(g_rightMaxX, g_rightGate ? 590 : 622) << c.why;
}

// As with rows, the limit is tested before the step: 33 moving left becomes 28, and 1 with the
// gate open becomes -4, while 32 and 0 stay put. The left side's right limit is 296 and the right
// side's left limit is 329. With the right gate open, a knob at 621 going right ends at 621, while
// one at 622 stays at 622.
INSTANTIATE_TEST_SUITE_P(
    Match, HorizontalBoundsTest,
    testing::Values(
        HorizontalCase{"left toward a closed gate", Side::Left, false, true, 33, {.keys = {DIK_LEFT}}, 28},
        HorizontalCase{"left stops at a closed gate", Side::Left, false, true, 32, {.keys = {DIK_LEFT}}, 32},
        HorizontalCase{"left past an open gate", Side::Left, false, false, 1, {.keys = {DIK_LEFT}}, -4},
        HorizontalCase{"left stops at 0 with the gate open", Side::Left, false, false, 0, {.keys = {DIK_LEFT}},
                       0},
        HorizontalCase{"left at double speed", Side::Left, false, true, 100, {.keys = {DIK_LEFT, DIK_SPACE}},
                       90},
        HorizontalCase{"right to the centre line", Side::Left, false, true, 295, {.keys = {DIK_RIGHT}}, 300},
        HorizontalCase{"right stops at 296", Side::Left, false, true, 296, {.keys = {DIK_RIGHT}}, 296},
        HorizontalCase{"left blocked falls through to right", Side::Left, false, true, 32,
                       {.keys = {DIK_LEFT, DIK_RIGHT}}, 37},
        HorizontalCase{"U to the centre line", Side::Right, false, true, 334, {.keys = {DIK_U}}, 329},
        HorizontalCase{"U stops at 329", Side::Right, false, true, 329, {.keys = {DIK_U}}, 329},
        HorizontalCase{"O toward a closed gate", Side::Right, false, true, 589, {.keys = {DIK_O}}, 594},
        HorizontalCase{"O stops at a closed gate", Side::Right, false, true, 590, {.keys = {DIK_O}}, 590},
        HorizontalCase{"O past an open gate is clamped at 621", Side::Right, false, false, 621,
                       {.keys = {DIK_O}}, 621},
        HorizontalCase{"O stops at 622 with the gate open", Side::Right, false, false, 622, {.keys = {DIK_O}},
                       622},
        HorizontalCase{"stick left past -128", Side::Right, false, true, 400, {.padX = -129}, 395},
        HorizontalCase{"stick at -128 is inside", Side::Right, false, true, 400, {.padX = -128}, 400},
        HorizontalCase{"stick right past 128", Side::Right, false, true, 400, {.padX = 129}, 405},
        HorizontalCase{"stick at 128 is inside", Side::Right, false, true, 400, {.padX = 128}, 400},
        HorizontalCase{"the right side's keys also work against the computer", Side::Right, true, true, 400,
                       {.keys = {DIK_O}}, 405}));

TEST_F(PlayTest, PaddlesDoNotMoveSidewaysBeforeTheServe)
{
    StartRound(false, true);
    Poll({.keys = {DIK_RIGHT, DIK_O}});
    UpdateMatch();
    // These are the round's starting knob columns: paddle left 30 + 9 = 39 and 575 + 9 = 584,
    // unchanged even though right and O were held.
    EXPECT_EQ(g_leftKnob.left, 39);
    EXPECT_EQ(g_rightKnob.left, 584);
}

struct SpeedCase {
    const char* why;
    bool vsCpu;
    uint64_t frame;
    Controls controls;
    int16_t left;
    int16_t right;
};

class SpeedTest : public PlayTest, public testing::WithParamInterface<SpeedCase> {};

// Each side's speed is worked out afresh from this frame's controls and frame count, with 5 as
// normal and 10 doubled, so nothing carries over from an earlier frame.
TEST_P(SpeedTest, SetAtTheStartOfEachFrame)
{
    const SpeedCase& c = GetParam();
    StartRound(c.vsCpu, true);
    g_frameCount = c.frame;
    Poll(c.controls);
    UpdateMatch();
    EXPECT_EQ(g_leftSpeed, c.left) << c.why;
    EXPECT_EQ(g_rightSpeed, c.right) << c.why;
}

// The computer's burst follows only the frame count: frame 120 is divisible by 30 and bursts,
// frame 121 does not, and the semicolon cannot bring it on. In a two-player match, frame 120
// brings no burst.
INSTANTIATE_TEST_SUITE_P(
    Match, SpeedTest,
    testing::Values(SpeedCase{"normal", false, 7, {}, 5, 5},
                    SpeedCase{"space doubles the left side", false, 7, {.keys = {DIK_SPACE}}, 10, 5},
                    SpeedCase{"the computer bursts every 30 frames", true, 120, {}, 5, 10},
                    SpeedCase{"and only then", true, 121, {}, 5, 5},
                    SpeedCase{"the computer's burst ignores the keys", true, 121, {.keys = {DIK_SEMICOLON}}, 5,
                              5},
                    SpeedCase{"no burst by frame count in a two-person match", false, 120, {}, 5, 5}));

// ---- mouse drag -----------------------------------------------------------

struct DragCase {
    const char* why;
    bool inPlay;
    bool leftGate;
    int32_t paddleLeft;
    int32_t paddleTop;
    // Cursor position in table pixels, set directly on g_cursorPos before the poll.
    CursorPos cursor;
    bool button;
    int32_t paddleLeftAfter;
    int32_t paddleTopAfter;
};

class DragTest : public PlayTest, public testing::WithParamInterface<DragCase> {};

// The paddle box is 36 pixels on each side, so centring it on the cursor puts its corner 18 pixels
// back: cursor (40, 290) gives left 22 and top 272. The drag works only while the button is held
// and the cursor lies strictly inside the box.
TEST_P(DragTest, CentresThePaddleOnTheCursor)
{
    const DragCase& c = GetParam();
    if (c.inPlay)
        StartRally(false);
    else
        StartRound(false, false);
    g_leftGate = c.leftGate;
    SetLeftPaddle(c.paddleLeft, c.paddleTop);
    g_cursorPos = c.cursor;
    Poll({.mouseLeft = c.button});
    UpdateMatch();
    EXPECT_EQ(g_leftPaddle.left, c.paddleLeftAfter) << c.why;
    EXPECT_EQ(g_leftPaddle.top, c.paddleTopAfter) << c.why;
    // The knob stays 9 pixels inside the paddle on both axes after a drag.
    EXPECT_EQ(g_leftKnob.left, c.paddleLeftAfter + 9) << c.why;
    EXPECT_EQ(g_leftKnob.top, c.paddleTopAfter + 9) << c.why;
}

// The cursor must be on the table for each axis it moves: rows 125 to 437 (top 125 - 18 = 107, or
// 437 - 18 = 419), columns after 32 with the gate closed (33 - 18 = 15), and columns before 312
// (311 - 18 = 293). When the column is refused, the row still moves to 272, and before the serve
// only the row moves.
INSTANTIATE_TEST_SUITE_P(
    Match, DragTest,
    testing::Values(
        DragCase{"rows only before the serve", false, true, 30, 275, {40, 290}, true, 30, 272},
        DragCase{"rows and columns in play", true, true, 30, 275, {40, 290}, true, 22, 272},
        DragCase{"no button, no drag", true, true, 30, 275, {40, 290}, false, 30, 275},
        DragCase{"the box's left edge is outside", true, true, 30, 275, {30, 290}, true, 30, 275},
        DragCase{"the box's right edge is outside", true, true, 30, 275, {66, 290}, true, 30, 275},
        DragCase{"the box's top edge is outside", true, true, 30, 275, {40, 275}, true, 30, 275},
        DragCase{"the box's bottom edge is outside", true, true, 30, 275, {40, 311}, true, 30, 275},
        DragCase{"row 124 is not on the table", false, true, 30, 100, {40, 124}, true, 30, 100},
        DragCase{"row 125 is", false, true, 30, 100, {40, 125}, true, 30, 107},
        DragCase{"row 438 is not on the table", false, true, 30, 420, {40, 438}, true, 30, 420},
        DragCase{"row 437 is", false, true, 30, 420, {40, 437}, true, 30, 419},
        DragCase{"column 32 is behind a closed gate", true, true, 10, 275, {32, 290}, true, 10, 272},
        DragCase{"column 33 is in front of it", true, true, 10, 275, {33, 290}, true, 15, 272},
        DragCase{"column 5 with the gate open", true, false, -10, 275, {5, 290}, true, -13, 272},
        DragCase{"column 312 is over the centre line", true, true, 280, 275, {312, 290}, true, 280, 272},
        DragCase{"column 311 is not", true, true, 280, 275, {311, 290}, true, 293, 272}));

// ---- serve and slowdown ---------------------------------------------------

struct Step {
    Controls controls;
    bool inPlay;
    // Each side's slowdown count expected after this frame; every round here starts with 1 for
    // each side.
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
    g_frameCount = 101;  // an odd frame: the computer only clamps
    g_leftPow = 3;       // so that a slowdown shows
    // The two powers differ from each other and from 1, so the end checks can tell which side's
    // power a slowdown reset.
    g_rightPow = 4;
    // Polling before the first step makes a key held here count as already down, so the round's
    // first frame sees no new press.
    Poll(c.before);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // The sound log is cleared every frame, so each step's list holds only that frame's
        // sounds.
        RecordedSoundCalls().clear();
        Poll(step.controls);
        UpdateMatch();
        EXPECT_EQ(g_puckInPlay, step.inPlay) << c.why << ", frame " << i;
        EXPECT_EQ(g_leftSlowdown, step.leftSlowdown) << c.why << ", frame " << i;
        EXPECT_EQ(g_rightSlowdown, step.rightSlowdown) << c.why << ", frame " << i;
        EXPECT_EQ(Sounds(), step.sounds) << c.why << ", frame " << i;
    }
    // Spending a slowdown sets the other side's power to 1; a side whose slowdown is still unused
    // leaves its opponent's power as set above.
    EXPECT_EQ(g_rightPow, g_leftSlowdown ? 4 : 1) << c.why;
    EXPECT_EQ(g_leftPow, g_rightSlowdown ? 3 : 1) << c.why;
}

const Controls ENTER{.keys = {DIK_RETURN}};
const Controls COLON{.keys = {DIK_COLON}};
const Controls RIGHT_BUTTON{.mouseRight = true};
const Controls PAD_BUTTON{.padButton0 = true};
// Holding nothing for one frame releases a key, so the next hold counts as a new press.
const Controls NONE{};
// Named, not written in place: GCC 12 warns falsely (-Wmaybe-uninitialized)
// on a vector inside a brace list here in optimised builds.
const Controls ENTER_AND_COLON{.keys = {DIK_RETURN, DIK_COLON}};

// A serve puts the puck in play and plays SHOT, and a slowdown takes that side's count from 1 to 0
// and plays SLOWDOWN. The right mouse button held straight on spends the slowdown in the next
// frame, but Enter, the colon and pad button 0 must be let go first. Against the computer, the
// right side still waits for the player's colon, and each side's slowdown works only once per
// round.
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
        // One step down before the serve moves the server's knob from 284 to 289, and the puck
        // rides along with it.
        Poll({.keys = {leftServes ? DIK_DOWN : DIK_K}});
        UpdateMatch();
        int32_t knobTop = leftServes ? g_leftKnob.top : g_rightKnob.top;
        EXPECT_EQ(knobTop, 289);
        EXPECT_EQ(g_puck.top, 289) << "the puck rides on the server's knob";
        Poll({.keys = {leftServes ? DIK_RETURN : DIK_COLON}});
        UpdateMatch();
        ASSERT_TRUE(g_puckInPlay);
        EXPECT_EQ(g_puck.left, leftServes ? 52 : 571) << "the puck stays put in the serve frame";
        EXPECT_EQ(g_puck.top, 289);
        // The left server sends the puck right and down and the right server sends it left and up,
        // both at 1 per axis. The serve frame itself does not move the puck; the next frame moves
        // it by one on each axis.
        EXPECT_EQ(g_puckVX, leftServes ? 1 : -1);
        EXPECT_EQ(g_puckVY, leftServes ? 1 : -1);
        Poll({});
        UpdateMatch();
        EXPECT_EQ(g_puck.left, leftServes ? 53 : 570);
        EXPECT_EQ(g_puck.top, leftServes ? 290 : 288);
    }
}

TEST_F(PlayTest, SlowdownKeepsThePuckVelocityAndResetsTheOtherPower)
{
    // Using the right side's slowdown leaves the puck's velocity as it was and resets only the
    // left power, from 9 to 1.
    StartRally(false);
    g_puckVX = -7;
    g_puckVY = 1;
    g_leftPow = 9;
    g_rightPow = 8;
    Poll(COLON);
    UpdateMatch();
    EXPECT_EQ(g_puckVX, -7);
    EXPECT_EQ(g_puckVY, 1);
    EXPECT_EQ(g_leftPow, 1);
    EXPECT_EQ(g_rightPow, 8);
}

// ---- rally: walls, hits, gates and goals ----------------------------------

struct RallyCase {
    const char* why;
    int32_t left;  // where the puck lands this frame
    int32_t top;
    int16_t vx;
    int16_t vy;
    bool leftGate;
    bool rightGate;
    int16_t vxAfter;
    int16_t vyAfter;
    int16_t leftPowAfter;   // both powers start at 4 and 6
    int16_t rightPowAfter;
    bool leftGateAfter;
    bool rightGateAfter;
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
    // The puck starts one velocity step before the landing point, so a single step brings it
    // exactly there; for example left 123 with vx -3 starts at 126.
    g_puck.left = c.left - c.vx;
    g_puck.top = c.top - c.vy;
    g_phaseTimer = 120;
    Poll({});
    UpdateMatch();
    EXPECT_EQ(g_puck.left, c.left) << c.why << ": the position is never corrected";
    EXPECT_EQ(g_puck.top, c.top) << c.why;
    // A paddle hit sets vx to the hitter's power, pointing away from it, then raises that power by
    // one: left 4 gives vx 4 and power 5, and right 6 gives vx -6 and power 7. A closed gate turns
    // the puck the same way but opens the gate and leaves the power as it was.
    EXPECT_EQ(g_puckVX, c.vxAfter) << c.why;
    EXPECT_EQ(g_puckVY, c.vyAfter) << c.why;
    EXPECT_EQ(g_leftPow, c.leftPowAfter) << c.why;
    EXPECT_EQ(g_rightPow, c.rightPowAfter) << c.why;
    EXPECT_EQ(g_leftGate, c.leftGateAfter) << c.why;
    EXPECT_EQ(g_rightGate, c.rightGateAfter) << c.why;
    // A goal needs the puck at x -10 or less, or 632 or more, with 631 and -9 not enough; in one
    // frame the puck can bounce off a gate and still score.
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
    // After StartRally the left power is 1, so hit n returns the puck at vx n and leaves the power
    // at n + 1.
    for (int16_t hit = 1; hit <= 5; ++hit) {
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
    g_leftPow = 32767;
    g_rightPow = 32767;
    g_puck.left = 32;
    g_puck.top = 289;
    g_puckVX = -1;
    Poll({});
    UpdateMatch();
    // Power is an int16_t that stays at 32767 instead of wrapping; vx takes the full value,
    // negated to -32767 for the right paddle.
    EXPECT_EQ(g_puckVX, 32767);
    EXPECT_EQ(g_leftPow, 32767);
    // There is no new poll: the puck is moved to the right box's edge at 575 moving right by 1, so
    // it lands at 576, inside the box.
    g_puck.left = 575;
    g_puckVX = 1;
    g_puckVY = 0;
    UpdateMatch();
    EXPECT_EQ(g_puckVX, -32767);
    EXPECT_EQ(g_rightPow, 32767);
}

struct HiPowCase {
    const char* why;
    Side scorer;
    int16_t pow;
    int16_t hiPowBefore;
    int16_t hiPowAfter;
};

class HiPowTest : public PlayTest, public testing::WithParamInterface<HiPowCase> {};

// On a goal, g_hiPow becomes the scorer's power only when that power is higher than the best so
// far; an equal power leaves it as it was.
TEST_P(HiPowTest, TheScorersPowerRaisesTheBest)
{
    const HiPowCase& c = GetParam();
    StartRally(false);
    g_leftGate = g_rightGate = false;
    g_hiPow = c.hiPowBefore;
    (c.scorer == Side::Left ? g_leftPow : g_rightPow) = c.pow;
    (c.scorer == Side::Left ? g_rightPow : g_leftPow) = 20;  // the loser's power never counts
    g_puck.top = 200;
    // Both gates are open, so nothing turns the puck: 630 + 5 = 635 passes 632, and -8 - 5 = -13
    // passes -10.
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
    // Row 115 is above the top row of 124, where the wall turns the puck without putting it back.
    // Each frame flips vy, so the puck moves between 116 and 115, bouncing every time.
    EXPECT_EQ(g_puck.top, 115);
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
    g_roundReady = true;
    g_leftGate = false;
    g_puck.left = -5;
    g_puck.top = 200;
    g_puckVX = -5;
    Poll({.keys = {DIK_DOWN, DIK_RIGHT}});
    // UpdateGame runs the whole game step, pause included; the goal frame moves the puck from -5
    // to -10 and still moves the left knob from 39 and 284 to 44 and 289.
    UpdateGame();
    ASSERT_TRUE(g_rightScored);
    EXPECT_EQ(g_leftKnob.left, 44);
    EXPECT_EQ(g_leftKnob.top, 289);
    Poll({.keys = {DIK_DOWN, DIK_RIGHT}});
    // In the frame after a goal, the puck and both knobs stay where they are, and the score is not
    // counted a second time.
    UpdateGame();
    EXPECT_EQ(g_puck.left, -10);
    EXPECT_EQ(g_leftKnob.left, 44);
    EXPECT_EQ(g_leftKnob.top, 289);
    EXPECT_EQ(g_rightScore, 1);
}

}  // namespace
