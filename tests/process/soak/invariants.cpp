#include "invariants.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "game/game_state.h"

namespace {

// The table's walls and the largest step of a paddle (double speed).
constexpr int32_t TABLE_TOP = 124;
constexpr int32_t TABLE_BOTTOM = 438;
constexpr int32_t STEP = 10;
constexpr int32_t KNOB_OFFSET = 9;

// Bounds are tested before a step, so a knob may end a step past them: the
// top moves up only while above 124 and down only while below 438.
constexpr int32_t KNOB_TOP_MIN = TABLE_TOP + 1 - STEP;
constexpr int32_t KNOB_TOP_MAX = TABLE_BOTTOM - 1 + STEP;
// The left knob moves left only while its left is above 0 (32 with the gate
// closed) and right only while below 296; the mouse keeps it between.
constexpr int32_t LEFT_KNOB_MIN_X = 0 + 1 - STEP;
constexpr int32_t LEFT_KNOB_MAX_X = 296 - 1 + STEP;
// The clamp of every rally frame holds the right knob in this box.
constexpr int32_t RIGHT_KNOB_MIN_X = 329;
constexpr int32_t RIGHT_KNOB_MAX_X = 622;
// After the clamp the computer moves up to three steps sideways (jitter,
// following, chasing) and up to 1 + 2 steps and 2 pixels up or down.
constexpr int32_t CPU_SIDEWAYS = 3 * STEP;
constexpr int32_t CPU_UPDOWN = 3 * STEP + 2;
constexpr int32_t WARP_BEYOND = 640;  // a warped paddle stands right of the window

constexpr int32_t LEFT_GOAL_X = -9;
constexpr int32_t RIGHT_GOAL_X = 631;
constexpr int32_t LEFT_SERVE_X = 39 + 13;
constexpr int32_t RIGHT_SERVE_X = 584 - 13;
constexpr int16_t PHASE_TIMER_MAX = WINNER_DISPLAY_FRAMES;

struct Box {
    int32_t minX, maxX, minY, maxY;
    bool Holds(const RECT& r) const { return minX <= r.left && r.left <= maxX && minY <= r.top && r.top <= maxY; }
};

std::string Describe(const char* name, const RECT& r)
{
    std::ostringstream out;
    out << name << " at (" << r.left << ", " << r.top << ")";
    return out.str();
}

bool RoundUnderWay()
{
    return g_phase == PHASE_MATCH && g_roundReady;
}

bool RallyUnderWay()
{
    return RoundUnderWay() && g_puckInPlay && !g_leftScored && !g_rightScored && g_winner == 0;
}

}  // namespace

std::string InvariantChecker::Check()
{
    std::string broken = CheckValues();
    if (broken.empty())
        broken = CheckPositions();
    if (broken.empty())
        broken = CheckPuck();
    Follow();
    return broken;
}

std::string InvariantChecker::CheckValues()
{
    std::ostringstream out;
    if (g_phase != PHASE_TITLE && g_phase != PHASE_MATCH)
        out << "phase " << g_phase << "; ";
    if (!first_ && g_frameCount != lastFrame_ + 1)
        out << "frame count " << lastFrame_ << " -> " << g_frameCount << "; ";
    if (g_startRequested != 0 && (g_startRequested != 1 || g_phase != PHASE_TITLE))
        out << "start requested " << g_startRequested << " in phase " << g_phase << "; ";
    if (g_phaseTimer < 1 || g_phaseTimer > PHASE_TIMER_MAX)
        out << "phase timer " << g_phaseTimer << "; ";
    for (int16_t score : {g_leftScore, g_rightScore})
        if (score < 0 || score > WINNING_SCORE)
            out << "score " << score << "; ";
    if (g_leftScore == WINNING_SCORE && g_rightScore == WINNING_SCORE)
        out << "both sides at " << WINNING_SCORE << "; ";
    if ((g_winner == 1 && g_leftScore != WINNING_SCORE) || (g_winner == 2 && g_rightScore != WINNING_SCORE) ||
        g_winner < 0 || g_winner > 2)
        out << "winner " << g_winner << " at " << g_leftScore << ":" << g_rightScore << "; ";
    // A third goal is only held by the goal pause until the winner is decided.
    if ((g_leftScore == WINNING_SCORE && g_winner != 1 && !g_leftScored) ||
        (g_rightScore == WINNING_SCORE && g_winner != 2 && !g_rightScored))
        out << "score " << WINNING_SCORE << " without a winner or goal pause; ";
    if (g_phase == PHASE_TITLE && (g_leftScore != 0 || g_rightScore != 0 || g_winner != 0))
        out << "title with score " << g_leftScore << ":" << g_rightScore << " winner " << g_winner << "; ";
    int goalsNow = g_leftScore + g_rightScore;
    if (!first_ && goalsNow > lastGoals_ + 1)
        out << "two goals in one frame; ";
    if (g_leftPow < 1 || g_rightPow < 1)
        out << "power " << g_leftPow << "/" << g_rightPow << "; ";
    if (g_leftSlowdown > 1 || g_rightSlowdown > 1)
        out << "slowdown " << int{g_leftSlowdown} << "/" << int{g_rightSlowdown} << "; ";
    if (g_hiPow < lastHiPow_)
        out << "HI POW fell from " << lastHiPow_ << " to " << g_hiPow << "; ";
    for (int16_t speed : {g_leftSpeed, g_rightSpeed})
        if (speed != 0 && speed != 5 && speed != 10)
            out << "paddle speed " << speed << "; ";
    if ((g_leftMinX != 0 && g_leftMinX != 32) || (g_rightMaxX != 590 && g_rightMaxX != 622))
        out << "paddle limits " << g_leftMinX << "/" << g_rightMaxX << "; ";
    return out.str();
}

std::string InvariantChecker::CheckPositions()
{
    for (const RECT* r : {&g_leftPaddle, &g_rightPaddle, &g_leftKnob, &g_rightKnob, &g_puck})
        if (r->right != 640 || r->bottom != 480)
            return Describe("a record's far corner moved; record", *r);
    if (g_leftPaddle.left != g_leftKnob.left - KNOB_OFFSET || g_leftPaddle.top != g_leftKnob.top - KNOB_OFFSET)
        return Describe("left paddle", g_leftPaddle) + " apart from " + Describe("its knob", g_leftKnob);
    if (!Box{LEFT_KNOB_MIN_X, LEFT_KNOB_MAX_X, KNOB_TOP_MIN, KNOB_TOP_MAX}.Holds(g_leftKnob))
        return Describe("left knob", g_leftKnob);

    bool warped = g_rightKnob.left > WARP_BEYOND;
    if (g_rightPaddle.top != g_rightKnob.top - KNOB_OFFSET ||
        g_rightPaddle.left != (warped ? g_rightKnob.left : g_rightKnob.left - KNOB_OFFSET))
        return Describe("right paddle", g_rightPaddle) + " apart from " + Describe("its knob", g_rightKnob);
    // Until the next round is set up, the right paddle stands where either kind of match left it.
    bool byCpu = !RoundUnderWay() || g_vsCpu;
    Box person{RIGHT_KNOB_MIN_X, RIGHT_KNOB_MAX_X, KNOB_TOP_MIN, KNOB_TOP_MAX};
    Box cpu{RIGHT_KNOB_MIN_X - CPU_SIDEWAYS, RIGHT_KNOB_MAX_X + CPU_SIDEWAYS, TABLE_TOP - CPU_UPDOWN,
            TABLE_BOTTOM + CPU_UPDOWN};
    if (warped ? !byCpu : !(byCpu ? cpu : person).Holds(g_rightKnob))
        return Describe(byCpu ? "right knob (computer)" : "right knob (person)", g_rightKnob);
    return "";
}

std::string InvariantChecker::CheckPuck()
{
    fastestPuck_ = std::max<int32_t>(fastestPuck_, std::abs(g_puckVX));
    if (!RoundUnderWay())
        return "";  // the puck stays where the last round left it, or at its start before any
    bool waitingForServe = !g_puckInPlay && !g_leftScored && !g_rightScored && g_winner == 0;
    if (waitingForServe) {
        const RECT& knob = g_leftServes ? g_leftKnob : g_rightKnob;
        if (g_puck.top != knob.top || g_puck.left != (g_leftServes ? LEFT_SERVE_X : RIGHT_SERVE_X))
            return Describe("puck before the serve", g_puck) + " off " + Describe("the server's knob", knob);
        return "";
    }
    if (!g_puckInPlay)
        return "";
    if (!lastInPlay_) {
        serveRow_ = g_puck.top;
        reachedTable_ = false;
    }
    if (std::abs(g_puckVY) != 1 || g_puckVX == 0)
        return Describe("puck", g_puck) + " with velocity (" + std::to_string(g_puckVX) + ", " +
               std::to_string(g_puckVY) + ")";
    // Once between the walls, the puck turns one pixel past them. Served
    // outside them (a knob that overshot), it runs along its row one pixel up
    // and down, unless its first step takes it back onto the table.
    reachedTable_ = reachedTable_ || (TABLE_TOP <= g_puck.top && g_puck.top <= TABLE_BOTTOM);
    if (reachedTable_ ? (g_puck.top < TABLE_TOP - 1 || g_puck.top > TABLE_BOTTOM + 1)
                      : std::abs(g_puck.top - serveRow_) > 1)
        return Describe("puck", g_puck) + " served on row " + std::to_string(serveRow_);
    // A goal is scored in the frame the puck passes a goal line, so it is
    // never found beyond one unless a goal was just scored.
    int32_t slack = RallyUnderWay() ? 0 : fastestPuck_;
    if (g_puck.left < LEFT_GOAL_X - slack || g_puck.left > RIGHT_GOAL_X + slack)
        return Describe("puck", g_puck) + " beyond a goal line without a goal";
    return "";
}

void InvariantChecker::Follow()
{
    matchStarted_ = lastStartRequested_ == 0 && g_startRequested == 1;
    if (matchStarted_) {
        ++matchesStarted_;
        vsCpuStarted_ += g_vsCpu;
    }
    if (lastPhase_ == PHASE_MATCH && g_phase == PHASE_TITLE)
        ++matchesPlayed_;
    int goalsNow = g_leftScore + g_rightScore;
    if (goalsNow > lastGoals_)
        goals_ += goalsNow - lastGoals_;
    first_ = false;
    lastFrame_ = g_frameCount;
    lastHiPow_ = g_hiPow;
    lastPhase_ = g_phase;
    lastStartRequested_ = g_startRequested;
    lastGoals_ = goalsNow;
    lastInPlay_ = RoundUnderWay() && g_puckInPlay;
}
