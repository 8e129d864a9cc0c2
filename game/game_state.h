// The game's state: phase machine, scores, powers, flags, velocities and the
// position records of every object and HUD text.
#pragma once

#include <cstdint>
#include <vector>

constexpr int16_t PHASE_TITLE = 0;
constexpr int16_t PHASE_MATCH = 2;

// Frames of the three waits: each ends when the phase timer reaches a multiple.
constexpr int16_t START_COUNTDOWN_FRAMES = 60;
constexpr int16_t GOAL_PAUSE_FRAMES = 120;
constexpr int16_t WINNER_DISPLAY_FRAMES = 540;
constexpr int16_t WINNING_SCORE = 3;

constexpr int32_t TEXT_BUFFER_BYTES = 512;

// A position record: left and top place the object or text; right and bottom
// stay at the back buffer's edge so the record is also the text's clip box.
struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The game's one class: it owns a small heap integer that nothing reads.
class CLASS {
public:
    CLASS();
    ~CLASS();
    CLASS(const CLASS&) = delete;
    CLASS& operator=(const CLASS&) = delete;

private:
    int32_t* value_;
};

extern int16_t g_phase;
extern uint64_t g_frameCount;
extern int16_t g_phaseTimer;
extern int64_t g_startRequested;

extern bool g_musicStarted;
extern bool g_roundReady;
extern bool g_vsCpu;
extern bool g_puckInPlay;
extern bool g_leftServes;
extern bool g_leftScored;
extern bool g_rightScored;
extern bool g_leftGate;
extern bool g_rightGate;
extern bool g_cpuTracksPuck;

extern int16_t g_leftScore;
extern int16_t g_rightScore;
extern int16_t g_winner;
extern int16_t g_hiPow;
extern int16_t g_leftPow;
extern int16_t g_rightPow;
extern uint8_t g_leftSlowdown;
extern uint8_t g_rightSlowdown;

extern int16_t g_leftSpeed;
extern int16_t g_rightSpeed;
extern int16_t g_puckVX;
extern int16_t g_puckVY;
extern int32_t g_leftMinX;
extern int32_t g_rightMaxX;

extern RECT g_rectHiPow;
extern RECT g_rectTitle;
extern RECT g_rectMenu;
extern RECT g_rectCursor;
extern RECT g_rectCredit;
extern RECT g_rectLeftLabel;
extern RECT g_rectRightLabel;
extern RECT g_rectLeftPow;
extern RECT g_rectLeftScore;
extern RECT g_rectRightScore;
extern RECT g_rectRightPow;
extern RECT g_leftPaddle;
extern RECT g_rightPaddle;
extern RECT g_leftKnob;
extern RECT g_rightKnob;
extern RECT g_puck;
extern RECT g_rectWinner;
extern RECT g_rectSlowdown;
extern RECT g_rectPressEnter;

extern char* g_textBuffer;
extern std::vector<CLASS*> g_objects;

// Puts every value above back to its start value (for tests and a fresh run).
void ResetGameState();

// Moves a paddle and its knob together by (dx, dy).
void MovePaddle(RECT* paddle, RECT* knob, int32_t dx, int32_t dy);
