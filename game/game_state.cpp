/*
 * Holds the game's shared state as globals with their start values. ResetGameState writes the same
 * values back, so a reset run begins exactly like a fresh one. Of the position records, it resets
 * only the cursor, paddles, knobs and puck; the HUD text records keep their values, since nothing
 * in this file moves them. MovePaddle shifts a paddle and its knob by the same step.
 */
#include "game/game_state.h"

namespace {
constexpr int32_t R = 640;  // right edge of every record
constexpr int32_t B = 480;  // bottom edge of every record
}  // namespace

// Each object owns its heap integer from construction to destruction, and copying is deleted, so
// no two objects ever delete the same pointer.
CLASS::CLASS() : value_(new int32_t(0)) {}
CLASS::~CLASS()
{
    delete value_;
}

int16_t g_phase = PHASE_TITLE;
uint64_t g_frameCount = 0;
int16_t g_phaseTimer = 1;
int64_t g_startRequested = 0;

bool g_musicStarted = false;
bool g_roundReady = false;
bool g_vsCpu = false;
bool g_puckInPlay = false;
bool g_leftServes = false;
bool g_leftScored = false;
bool g_rightScored = false;
bool g_leftGate = false;
bool g_rightGate = false;
bool g_cpuTracksPuck = true;

int16_t g_leftScore = 0;
int16_t g_rightScore = 0;
int16_t g_winner = 0;
int16_t g_hiPow = 0;
int16_t g_leftPow = 1;
int16_t g_rightPow = 1;
uint8_t g_leftSlowdown = 0;
uint8_t g_rightSlowdown = 0;

int16_t g_leftSpeed = 0;
int16_t g_rightSpeed = 0;
int16_t g_puckVX = 0;
int16_t g_puckVY = 0;
int32_t g_leftMinX = 0;
int32_t g_rightMaxX = 622;

RECT g_rectHiPow = {240, 10, R, B};
RECT g_rectTitle = {105, 50, R, B};
RECT g_rectMenu = {275, 318, R, B};
RECT g_rectCursor = {239, 318, R, B};
RECT g_rectCredit = {97, 440, R, B};
RECT g_rectLeftLabel = {78, 25, R, B};
RECT g_rectRightLabel = {400, 25, R, B};
RECT g_rectLeftPow = {8, 25, R, B};
RECT g_rectLeftScore = {237, 25, R, B};
RECT g_rectRightScore = {325, 25, R, B};
RECT g_rectRightPow = {560, 25, R, B};
RECT g_leftPaddle = {30, 275, R, B};
RECT g_rightPaddle = {575, 275, R, B};
RECT g_leftKnob = {39, 284, R, B};
RECT g_rightKnob = {584, 284, R, B};
RECT g_puck = {0, 0, R, B};
RECT g_rectWinner = {140, 220, R, B};
RECT g_rectSlowdown = {160, 0, R, B};
RECT g_rectPressEnter = {225, 270, R, B};

char* g_textBuffer = nullptr;
std::vector<CLASS*> g_objects;

// Every value set here must match its initializer above; changing a start value means changing it
// in both places.
void ResetGameState()
{
    g_phase = PHASE_TITLE;
    g_frameCount = 0;
    g_phaseTimer = 1;
    g_startRequested = 0;
    g_musicStarted = g_roundReady = g_vsCpu = g_puckInPlay = g_leftServes = false;
    g_leftScored = g_rightScored = g_leftGate = g_rightGate = false;
    g_cpuTracksPuck = true;
    g_leftScore = g_rightScore = g_winner = g_hiPow = 0;
    g_leftPow = g_rightPow = 1;
    g_leftSlowdown = g_rightSlowdown = 0;
    g_leftSpeed = g_rightSpeed = g_puckVX = g_puckVY = 0;
    g_leftMinX = 0;
    g_rightMaxX = 622;
    g_rectCursor = {239, 318, R, B};
    g_leftPaddle = {30, 275, R, B};
    g_rightPaddle = {575, 275, R, B};
    g_leftKnob = {39, 284, R, B};
    g_rightKnob = {584, 284, R, B};
    g_puck = {0, 0, R, B};
}

// Both records get the same step, so the knob keeps its offset inside the paddle: the left knob at
// 39,284 against the paddle at 30,275 stays 9 pixels in from the paddle's corner each way after
// any move.
void MovePaddle(RECT* paddle, RECT* knob, int32_t dx, int32_t dy)
{
    paddle->left += dx;
    knob->left += dx;
    paddle->top += dy;
    knob->top += dy;
}
