// The paddles in a match: their bounds (tested before the step, so they
// overshoot), their speed frame by frame, and the mouse drag.
#include "play_fixture.h"

namespace {

// ---- vertical bounds ----------------------------------------------------

struct VerticalCase {
    const char* why;
    Side side;
    bool vsCpu;
    // Chooses a served rally or a round before the serve; before the serve the left paddle also
    // stops going down at 428, while in play both sides go on to 438.
    bool inPlay;
    // The knob's top row before the frame; the paddle is placed 9 rows above it, since the knob
    // always sits 9 pixels right of and below the paddle's corner, as the checks at the end of the
    // test expect.
    int32_t knobTop;
    Controls controls;
    int32_t knobTopAfter;
};

class VerticalBoundsTest : public PlayTest, public testing::WithParamInterface<VerticalCase> {};

// The bound is tested before the step, so a knob one row inside a limit still takes its full 5 or
// 10 rows past it: 125 going up by 10 ends at 115. When up is held at its bound, down is tried in
// the same frame, so 124 with both keys ends at 129.
TEST_P(VerticalBoundsTest, StepsAndStops)
{
    const VerticalCase& c = GetParam();
    if (c.inPlay)
        StartRally(c.vsCpu);
    else
        StartRound(c.vsCpu, true);
    g_frameCount = 101;  // an odd frame: the computer only clamps
    // References let one body check either side; the knob and the paddle are separate rectangles
    // that must move together, so both are checked.
    RECT& knob = c.side == Side::Left ? g_leftKnob : g_rightKnob;
    RECT& paddle = c.side == Side::Left ? g_leftPaddle : g_rightPaddle;
    if (c.side == Side::Left)
        SetLeftPaddle(30, c.knobTop - 9);
    else
        SetRightPaddle(575, c.knobTop - 9);
    Poll(c.controls);
    UpdateMatch();
    EXPECT_EQ(knob.top, c.knobTopAfter) << c.why;
    EXPECT_EQ(paddle.top, c.knobTopAfter - 9) << c.why;
}

// Sticks count only beyond ±128: 129 steps down, 128 does not. In a computer match the right
// side's keys and stick leave its rows alone. On the right in play, 437 stepping down reaches 442,
// and the computer clamp, which runs in every match, pulls it back to 437 in the same frame.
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
    // Sets g_leftGate or g_rightGate, which choose the outer column bound checked at the end: 32
    // or 0 on the left, 590 or 622 on the right.
    bool gateClosed;
    int32_t knobLeft;
    Controls controls;
    int32_t knobLeftAfter;
};

class HorizontalBoundsTest : public PlayTest, public testing::WithParamInterface<HorizontalCase> {};

// As with rows, each limit is tested before the step, so 33 moving left reaches 28 past a closed
// gate at 32. The centre-line limits are 296 for the left knob and 329 for the right; a blocked
// left key falls through to the right key.
TEST_P(HorizontalBoundsTest, StepsAndStops)
{
    const HorizontalCase& c = GetParam();
    StartRally(c.vsCpu);
    g_frameCount = 101;
    RECT& knob = c.side == Side::Left ? g_leftKnob : g_rightKnob;
    RECT& paddle = c.side == Side::Left ? g_leftPaddle : g_rightPaddle;
    if (c.side == Side::Left) {
        g_leftGate = c.gateClosed;
        SetLeftPaddle(c.knobLeft - 9, 275);
    } else {
        g_rightGate = c.gateClosed;
        SetRightPaddle(c.knobLeft - 9, 275);
    }
    Poll(c.controls);
    UpdateMatch();
    EXPECT_EQ(knob.left, c.knobLeftAfter) << c.why;
    EXPECT_EQ(paddle.left, c.knobLeftAfter - 9) << c.why;
    // The frame derives both column bounds from the gate flags, so both are checked whichever side
    // moved.
    EXPECT_EQ(g_leftMinX, g_leftGate ? 32 : 0) << c.why;
    EXPECT_EQ(g_rightMaxX, g_rightGate ? 590 : 622) << c.why;
}

// On the right, 621 stepping toward an open gate reaches 626, and the clamp brings it back to 621
// within the same frame. At 622 the bound stops the step and the clamp leaves 622 alone. Unlike
// rows, the right side's horizontal keys still move it against the computer.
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

// Before the serve only rows move: both knobs keep their set-up columns, 39 and 584, even with
// sideways keys held.
TEST_F(PlayTest, PaddlesDoNotMoveSidewaysBeforeTheServe)
{
    StartRound(false, true);
    Poll({.keys = {DIK_RIGHT, DIK_O}});
    UpdateMatch();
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

// Speeds are rewritten every frame from input and frame count, so nothing carries over. Space
// doubles the left side to 10. In a computer match the right side is 10 on frame 120 and 5 on
// frame 121, even with the semicolon held; a two-person match gets no burst on frame 120.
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
    // The screen position read through g_cursorPos; it moves the paddle only while the left button
    // is down and the cursor lies strictly inside the paddle's 36-pixel box.
    CursorPos cursor;
    bool button;
    int32_t paddleLeftAfter;
    int32_t paddleTopAfter;
};

class DragTest : public PlayTest, public testing::WithParamInterface<DragCase> {};

// The paddle's top-left goes to the cursor minus 18 on each axis: cursor (40, 290) gives (22,
// 272). Columns are checked on their own: a cursor column behind a closed gate (32), over the
// centre line (312), or any column before the serve leaves the column as it was while the row
// still follows.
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
    EXPECT_EQ(g_leftKnob.left, c.paddleLeftAfter + 9) << c.why;
    EXPECT_EQ(g_leftKnob.top, c.paddleTopAfter + 9) << c.why;
}

// The box excludes its border: with the paddle at (30, 275), columns 30 and 66 and rows 275 and
// 311 do nothing, so only columns 31 to 65 and rows 276 to 310 count. A cursor row of 124 or 438
// is off the table and moves nothing.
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

}  // namespace
