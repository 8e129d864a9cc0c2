#include "game/game.h"
#include "game/game_state.h"
#include "system/crt_random.h"

namespace {

// The right paddle's area, tested on the knob, and where the clamp puts it back.
constexpr int32_t KNOB_MIN_X = 329;
constexpr int32_t KNOB_MAX_X = 622;
constexpr int32_t KNOB_MIN_Y = 124;
constexpr int32_t KNOB_MAX_Y = 438;
constexpr int32_t CLAMP_PADDLE_MIN_X = 321;
constexpr int32_t CLAMP_KNOB_MIN_X = 330;
constexpr int32_t CLAMP_PADDLE_MAX_X = 612;
constexpr int32_t CLAMP_KNOB_MAX_X = 621;
constexpr int32_t CLAMP_PADDLE_MIN_Y = 116;
constexpr int32_t CLAMP_KNOB_MIN_Y = 125;
constexpr int32_t CLAMP_PADDLE_MAX_Y = 428;
constexpr int32_t CLAMP_KNOB_MAX_Y = 437;

// Far off the table: nothing draws or hits it there until the next clamp.
constexpr int32_t WARP_X = 4000000;
constexpr uint64_t WARP_PERIOD = 60;
constexpr uint64_t CHASE_UP_PERIOD = 10;
constexpr int32_t TRACK_STEP = 2;

// The opponent was tuned on a generator of 15-bit values: every remainder
// test (and the warp's divisor, at most 32767 + the phase timer) as designed.
int32_t Draw15()
{
    return PlatRand();
}

// The computer plays the right paddle.
void Move(int32_t dx, int32_t dy)
{
    MovePaddle(&g_rightPaddle, &g_rightKnob, dx, dy);
}

void Clamp()
{
    if (g_rightKnob.left < KNOB_MIN_X) {
        g_rightPaddle.left = CLAMP_PADDLE_MIN_X;
        g_rightKnob.left = CLAMP_KNOB_MIN_X;
    }
    if (g_rightKnob.left > KNOB_MAX_X) {
        g_rightPaddle.left = CLAMP_PADDLE_MAX_X;
        g_rightKnob.left = CLAMP_KNOB_MAX_X;
    }
    if (g_rightKnob.top < KNOB_MIN_Y) {
        g_rightPaddle.top = CLAMP_PADDLE_MIN_Y;
        g_rightKnob.top = CLAMP_KNOB_MIN_Y;
    }
    if (g_rightKnob.top > KNOB_MAX_Y) {
        g_rightPaddle.top = CLAMP_PADDLE_MAX_Y;
        g_rightKnob.top = CLAMP_KNOB_MAX_Y;
    }
}

// Each test draws a number whether or not the frame count alone would decide.
void Jitter(int32_t s)
{
    uint64_t phase = g_frameCount % 5;
    if (Draw15() % 5 == 0 || phase == 0)
        Move(-s, 0);
    if (Draw15() % 5 == 1 || phase == 1)
        Move(s, 0);
    if (Draw15() % 5 == 2 || phase == 2)
        Move(0, -s);
    if (Draw15() % 5 == 3 || phase == 3)
        Move(0, s);
}

void FollowOpponent(int32_t s)
{
    if (g_rightKnob.left > g_leftKnob.left)
        Move(-s, 0);
    else if (g_rightKnob.left < g_leftKnob.left)
        Move(s, 0);
}

void ChasePuck(int32_t s)
{
    if (g_rightKnob.left > g_puck.left)
        Move(-s, 0);
    else if (g_rightKnob.left < g_puck.left)
        Move(s, 0);
    else if (g_rightKnob.top > g_puck.top || g_frameCount % CHASE_UP_PERIOD == 0)
        Move(0, -2 * s);
    else if (g_rightKnob.top < g_puck.top)
        Move(0, 2 * s);
}

void Warp()
{
    g_rightPaddle.left = WARP_X;
    g_rightKnob.left = WARP_X;
}

bool RandomWarpDue()
{
    int32_t r1 = Draw15();
    int32_t r2 = Draw15();
    int32_t divisor = r2 + g_phaseTimer;
    // The phase timer is at least 1 during a rally; a divisor of 0 would mean
    // a broken timer, and then no warp is the harmless answer.
    return divisor > 0 && r1 % divisor == 0;
}

void TrackPuck()
{
    if (g_rightKnob.top < g_puck.top)
        Move(0, TRACK_STEP);
    else if (g_rightKnob.top > g_puck.top)
        Move(0, -TRACK_STEP);
}

}  // namespace

void UpdateCpu()
{
    Clamp();
    if (!g_vsCpu || g_frameCount % 2 != 0)
        return;
    int32_t s = g_rightSpeed;
    Jitter(s);
    FollowOpponent(s);
    ChasePuck(s);
    if (RandomWarpDue())
        Warp();
    if (g_frameCount % WARP_PERIOD == 0)
        Warp();
    if (g_cpuTracksPuck)
        TrackPuck();
}
