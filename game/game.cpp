#include "game/game.h"

#include <unistd.h>

#include <cstdlib>

#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/title_notice.h"
#include "graphics/quad.h"
#include "input/input.h"
#include "system/process.h"
#include "sound/sound.h"
#include "toolkit/console.h"
#include "toolkit/driver.h"

namespace {

// Left knob and right knob start rows and columns of every round.
constexpr int32_t PADDLE_START_TOP = 275;
constexpr int32_t KNOB_START_TOP = 284;
constexpr int32_t LEFT_PADDLE_START = 30;
constexpr int32_t RIGHT_PADDLE_START = 575;
constexpr int32_t KNOB_OFFSET = 9;
constexpr int32_t SERVE_OFFSET = 13;  // the puck sits this far in front of the server's knob

void UpdateTitle()
{
    if (g_startRequested == 0) {
        if (!g_musicStarted) {
            PlaySegment(SEG_BGM_TITLE, 1);
            g_musicStarted = true;
        }
        UpdateTitleMenu();
        return;
    }
    ++g_phaseTimer;
    if (g_phaseTimer % START_COUNTDOWN_FRAMES == 0) {
        g_startRequested = 0;
        g_phase = PHASE_MATCH;
    }
}

void DecideWinner(bool* scorerFlag, int16_t winner)
{
    *scorerFlag = false;
    g_winner = winner;
    g_phaseTimer = 1;
    StopSegment(SEG_BGM_MATCH);
    PlaySegment(SEG_BGM_WIN, 0);
}

void UpdateGoalPause()
{
    if (g_phaseTimer % GOAL_PAUSE_FRAMES != 0)
        return;
    if (g_leftScore < WINNING_SCORE && g_rightScore < WINNING_SCORE)
        g_roundReady = false;
    if (g_leftScore >= WINNING_SCORE)
        DecideWinner(&g_leftScored, 1);
    else if (g_rightScore >= WINNING_SCORE)
        DecideWinner(&g_rightScored, 2);
}

void UpdateWinnerDisplay()
{
    if (g_phaseTimer % WINNER_DISPLAY_FRAMES != 0)
        return;
    g_winner = 0;
    g_roundReady = false;
    g_phase = PHASE_TITLE;
    g_leftScore = 0;
    g_rightScore = 0;
    // The winner music is left to be replaced by the title music next frame.
    g_musicStarted = false;
}

void UpdateMatchPhase()
{
    if (!g_roundReady)
        ResetRound();
    if (!g_leftScored && !g_rightScored && g_winner == 0) {
        UpdateMatch();
        return;
    }
    ++g_phaseTimer;
    if (g_winner == 0)
        UpdateGoalPause();
    else
        UpdateWinnerDisplay();
}

FrameDriver g_frameDriver = nullptr;

// One frame of the phase machine on the input record of this frame.
void AdvanceGame()
{
    ++g_frameCount;
    switch (g_phase) {
    case PHASE_TITLE:
        UpdateTitle();
        break;
    case PHASE_MATCH:
        UpdateMatchPhase();
        break;
    default:
        break;
    }
}

}  // namespace

void InitGame(PlatWindow* /*window*/)
{
    // A windowed program has no console: the toolkit talks to the null device
    // and never waits for a key.
    SetConsoleKeyboardEnabled(false);
    {
        PlatNullConsole nullConsole;
        RunStartupToolkit(0);
    }
    // Without the image folder the game still runs: images fail to load and
    // quads draw untextured, so a failed change of folder is not an error.
    [[maybe_unused]] bool inImageFolder = chdir("Brenmoor") == 0;
    g_objects.push_back(new CLASS);
    g_textBuffer = static_cast<char*>(std::calloc(TEXT_BUFFER_BYTES, 1));
    ClearTextureSlots();
}

void UpdateGame()
{
    UpdateInput();
    if (g_frameDriver) {
        g_frameDriver();
        return;
    }
    GatherFrameInput();
    // A network session's last word stays until the player presses something.
    if (TitleNoticeUntilNextKey() && (g_frameInput.buttons & ~g_frameInputPrev.buttons) != 0)
        ClearTitleNotice();
    AdvanceGame();
}

void StepGame(const FrameInput& input)
{
    g_frameInputPrev = g_frameInput;
    g_frameInput = input;
    AdvanceGame();
}

void SetFrameDriver(FrameDriver driver)
{
    g_frameDriver = driver;
}

void ResetRound()
{
    g_puckInPlay = false;
    g_leftGate = true;
    g_rightGate = true;
    g_leftSlowdown = 1;
    g_rightSlowdown = 1;
    g_leftPaddle.top = g_rightPaddle.top = PADDLE_START_TOP;
    g_leftKnob.top = g_rightKnob.top = KNOB_START_TOP;
    g_leftPaddle.left = LEFT_PADDLE_START;
    g_rightPaddle.left = RIGHT_PADDLE_START;
    g_leftKnob.left = LEFT_PADDLE_START + KNOB_OFFSET;
    g_rightKnob.left = RIGHT_PADDLE_START + KNOB_OFFSET;
    g_leftPow = 1;
    g_rightPow = 1;
    if (g_leftScored)
        g_leftServes = true;
    else if (g_rightScored)
        g_leftServes = false;
    else
        g_leftServes = g_frameCount % 2 == 0;
    if (g_leftServes) {
        g_puck.top = g_leftKnob.top;
        g_puck.left = g_leftKnob.left + SERVE_OFFSET;
        g_leftScored = false;
    } else {
        g_puck.top = g_rightKnob.top;
        g_puck.left = g_rightKnob.left - SERVE_OFFSET;
        g_rightScored = false;
    }
    if (!g_musicStarted) {
        PlaySegment(SEG_BGM_MATCH, 1);
        g_musicStarted = true;
    }
    g_roundReady = true;
}

void ReleaseGame()
{
    // The list holds plain pointers; the objects go with it.
    for (CLASS* object : g_objects)
        delete object;
    g_objects.clear();
    std::free(g_textBuffer);
    g_textBuffer = nullptr;
    ReleaseTextureSlots();
}
