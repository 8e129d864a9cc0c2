#include <cstdint>
#include <limits>

#include "game/frame_input.h"
#include "game/game.h"
#include "game/game_state.h"
#include "sound/sound.h"

namespace {

constexpr int16_t PADDLE_SPEED = 5;
constexpr int16_t BURST_FACTOR = 2;
constexpr uint64_t CPU_BURST_PERIOD = 30;  // frames between the computer's bursts

// Rows of the table: the top wall, and the lowest top edge of the puck (456 - 18).
constexpr int32_t TABLE_TOP = 124;
constexpr int32_t TABLE_BOTTOM = 438;
// The left paddle stays a little higher until the serve, so the puck on its
// knob starts inside the walls.
constexpr int32_t LEFT_BOTTOM_BEFORE_SERVE = 428;

constexpr int32_t PADDLE_SIZE = 36;
constexpr int32_t KNOB_CENTRE = 9;     // from the cursor to the knob's corner
constexpr int32_t PADDLE_CENTRE = 18;  // from the cursor to the paddle's corner

constexpr int32_t LEFT_GATE_X = 32;
constexpr int32_t RIGHT_GATE_X = 590;
constexpr int32_t LEFT_GOAL_X = -9;
constexpr int32_t RIGHT_GOAL_X = 631;
constexpr int32_t LEFT_OPEN_MIN_X = 0;
constexpr int32_t RIGHT_OPEN_MAX_X = 622;
constexpr int32_t LEFT_KNOB_MAX_X = 296;   // the left half ends here
constexpr int32_t LEFT_CURSOR_MAX_X = 312;
constexpr int32_t RIGHT_KNOB_MIN_X = 329;  // the right half starts here


// The cursor lies strictly inside the left paddle's disc box and the left button is down.
bool DraggingLeftPaddle()
{
    int32_t x = g_frameInput.cursorX;
    int32_t y = g_frameInput.cursorY;
    return InputDown(FI_MOUSE_LEFT) && g_leftPaddle.left < x && x < g_leftPaddle.left + PADDLE_SIZE &&
           g_leftPaddle.top < y && y < g_leftPaddle.top + PADDLE_SIZE;
}

bool LeftServeOrSlowdown()
{
    return InputPressed(FI_RETURN) || InputDown(FI_MOUSE_RIGHT);
}

bool RightServeOrSlowdown()
{
    return InputPressed(FI_COLON) || InputPressed(FI_PAD_BUTTON0);
}

// Powers have no designed limit; at the top of their type they stay there
// instead of wrapping round to a negative speed.
void RaisePow(int16_t* pow)
{
    if (*pow < std::numeric_limits<int16_t>::max())
        ++*pow;
}

void SetSpeeds()
{
    g_leftSpeed = InputDown(FI_SPACE) ? PADDLE_SPEED * BURST_FACTOR : PADDLE_SPEED;
    bool rightBurst = g_vsCpu ? g_frameCount % CPU_BURST_PERIOD == 0
                              : InputDown(FI_SEMICOLON) || InputDown(FI_PAD_BUTTON1);
    g_rightSpeed = rightBurst ? PADDLE_SPEED * BURST_FACTOR : PADDLE_SPEED;
}

// Bounds are tested before the step, so a paddle may overshoot by up to a step.
void MoveLeftVertically()
{
    int32_t bottom = g_puckInPlay ? TABLE_BOTTOM : LEFT_BOTTOM_BEFORE_SERVE;
    if (InputDown(FI_UP) && g_leftKnob.top > TABLE_TOP)
        MovePaddle(&g_leftPaddle, &g_leftKnob, 0, -g_leftSpeed);
    else if (InputDown(FI_DOWN) && g_leftKnob.top < bottom)
        MovePaddle(&g_leftPaddle, &g_leftKnob, 0, g_leftSpeed);

    int32_t y = g_frameInput.cursorY;
    if (y > TABLE_TOP && y < TABLE_BOTTOM && DraggingLeftPaddle()) {
        g_leftKnob.top = y - KNOB_CENTRE;
        g_leftPaddle.top = y - PADDLE_CENTRE;
    }
}

void MoveRightVertically()
{
    bool up = InputDown(FI_8) || InputDown(FI_STICK_UP);
    bool down = InputDown(FI_K) || InputDown(FI_STICK_DOWN);
    if (up && g_rightKnob.top > TABLE_TOP)
        MovePaddle(&g_rightPaddle, &g_rightKnob, 0, -g_rightSpeed);
    else if (down && g_rightKnob.top < TABLE_BOTTOM)
        MovePaddle(&g_rightPaddle, &g_rightKnob, 0, g_rightSpeed);
}

void Serve(int16_t velocity)
{
    g_puckInPlay = true;
    PlaySegment(SEG_SE_SHOT, DMUS_SEGF_SECONDARY);
    g_puckVY = velocity;
    g_puckVX = g_puckVY;
}

// Before the serve the puck rides on the server's knob.
void UpdateServe()
{
    if (g_leftServes) {
        g_puck.top = g_leftKnob.top;
        if (LeftServeOrSlowdown())
            Serve(g_leftPow);
    } else {
        g_puck.top = g_rightKnob.top;
        if (RightServeOrSlowdown())
            Serve(static_cast<int16_t>(-g_rightPow));
    }
}

void UseSlowdowns()
{
    if (g_leftSlowdown == 1 && LeftServeOrSlowdown()) {
        g_leftSlowdown = 0;
        PlaySegment(SEG_SE_SLOWDOWN, DMUS_SEGF_SECONDARY);
        g_rightPow = 1;
    }
    if (g_rightSlowdown == 1 && RightServeOrSlowdown()) {
        g_rightSlowdown = 0;
        PlaySegment(SEG_SE_SLOWDOWN, DMUS_SEGF_SECONDARY);
        g_leftPow = 1;
    }
}

void Bounce()
{
    PlaySegment(SEG_SE_BOUNCE, DMUS_SEGF_SECONDARY);
}

// The puck is not put back inside a wall it has crossed: it only turns.
void MovePuck()
{
    g_puck.top += g_puckVY;
    if (g_puck.top < TABLE_TOP || g_puck.top > TABLE_BOTTOM) {
        Bounce();
        g_puckVY = static_cast<int16_t>(-g_puckVY);
    }
    g_puck.left += g_puckVX;
}

// Only the puck's top-left corner is tested, against the open box of the disc.
bool PuckInside(const RECT& paddle)
{
    return paddle.left < g_puck.left && g_puck.left < paddle.left + PADDLE_SIZE &&
           paddle.top < g_puck.top && g_puck.top < paddle.top + PADDLE_SIZE;
}

void HitOrGate()
{
    if (g_puckVX < 0) {
        if (PuckInside(g_leftPaddle)) {
            Bounce();
            g_puckVX = g_leftPow;
            RaisePow(&g_leftPow);
        } else if (g_puck.left < LEFT_GATE_X && g_leftGate) {
            Bounce();
            g_leftGate = false;
            g_puckVX = g_leftPow;
        }
    }
    // Tested after the left side, so with the velocity it may just have set.
    if (g_puckVX > 0) {
        if (PuckInside(g_rightPaddle)) {
            Bounce();
            g_puckVX = static_cast<int16_t>(-g_rightPow);
            RaisePow(&g_rightPow);
        } else if (g_puck.left > RIGHT_GATE_X && g_rightGate) {
            Bounce();
            g_rightGate = false;
            g_puckVX = static_cast<int16_t>(-g_rightPow);
        }
    }
}

void Score(bool* scoredFlag, int16_t* score, int16_t pow)
{
    PlaySegment(SEG_SE_GOAL, DMUS_SEGF_SECONDARY);
    *scoredFlag = true;
    ++*score;
    if (g_hiPow < pow)
        g_hiPow = pow;
    g_phaseTimer = 1;
}

// Decided by position alone, after this frame's bounces.
void CheckGoals()
{
    if (g_puck.left < LEFT_GOAL_X)
        Score(&g_rightScored, &g_rightScore, g_rightPow);
    if (g_puck.left > RIGHT_GOAL_X)
        Score(&g_leftScored, &g_leftScore, g_leftPow);
}

void MoveLeftHorizontally()
{
    g_leftMinX = g_leftGate ? LEFT_GATE_X : LEFT_OPEN_MIN_X;
    if (InputDown(FI_LEFT) && g_leftKnob.left > g_leftMinX)
        MovePaddle(&g_leftPaddle, &g_leftKnob, -g_leftSpeed, 0);
    else if (InputDown(FI_RIGHT) && g_leftKnob.left < LEFT_KNOB_MAX_X)
        MovePaddle(&g_leftPaddle, &g_leftKnob, g_leftSpeed, 0);

    int32_t x = g_frameInput.cursorX;
    if (g_leftMinX < x && x < LEFT_CURSOR_MAX_X && DraggingLeftPaddle()) {
        g_leftKnob.left = x - KNOB_CENTRE;
        g_leftPaddle.left = x - PADDLE_CENTRE;
    }
}

// In both kinds of match: the computer does not take the right side's keys away.
void MoveRightHorizontally()
{
    g_rightMaxX = g_rightGate ? RIGHT_GATE_X : RIGHT_OPEN_MAX_X;
    bool left = InputDown(FI_U) || InputDown(FI_STICK_LEFT);
    bool right = InputDown(FI_O) || InputDown(FI_STICK_RIGHT);
    if (left && g_rightKnob.left > RIGHT_KNOB_MIN_X)
        MovePaddle(&g_rightPaddle, &g_rightKnob, -g_rightSpeed, 0);
    else if (right && g_rightKnob.left < g_rightMaxX)
        MovePaddle(&g_rightPaddle, &g_rightKnob, g_rightSpeed, 0);
}

}  // namespace

void UpdateMatch()
{
    SetSpeeds();
    MoveLeftVertically();
    if (!g_vsCpu)
        MoveRightVertically();
    if (!g_puckInPlay) {
        UpdateServe();
        return;
    }
    UpdateRally();
    UpdateCpu();
}

void UpdateRally()
{
    UseSlowdowns();
    MovePuck();
    HitOrGate();
    CheckGoals();
    MoveLeftHorizontally();
    MoveRightHorizontally();
}
