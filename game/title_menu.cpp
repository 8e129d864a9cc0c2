#include "game/game.h"
#include "game/game_state.h"
#include "input/input.h"
#include "sound/sound.h"

namespace {

constexpr int32_t CURSOR_FIRST = 318;  // "VS CPU"
constexpr int32_t CURSOR_STEP = 36;    // one line of the menu font
constexpr int32_t CURSOR_SPLIT = 320;  // between the two entries
constexpr int32_t STICK_THRESHOLD = 128;
constexpr int PAD = 0;

// A stick counts once per push: it must come back to the threshold (which is
// inside) before it moves the cursor again.
bool StickPushedUp()
{
    return g_padState[PAD].lY < -STICK_THRESHOLD && g_padStatePrev[PAD].lY >= -STICK_THRESHOLD;
}

bool StickPushedDown()
{
    return g_padState[PAD].lY > STICK_THRESHOLD && g_padStatePrev[PAD].lY <= STICK_THRESHOLD;
}

bool CursorUpPressed()
{
    return KeyPressed(DIK_UP) || KeyPressed(DIK_8) || StickPushedUp();
}

bool CursorDownPressed()
{
    return KeyPressed(DIK_DOWN) || KeyPressed(DIK_K) || StickPushedDown();
}

// Held counts: a start key kept down through the winner display starts the next match.
bool StartDown()
{
    return KeyDown(DIK_RETURN) || KeyDown(DIK_COLON) || PadButtonDown(PAD, 0);
}

void StartMatch()
{
    g_startRequested = 1;
    g_phaseTimer = 1;
    StopSegment(SEG_BGM_TITLE);
    g_musicStarted = false;
    PlaySegment(SEG_SE_DECIDE, 0);
    g_vsCpu = g_rectCursor.top == CURSOR_FIRST;
}

}  // namespace

void UpdateTitleMenu()
{
    if (CursorUpPressed() && g_rectCursor.top > CURSOR_SPLIT) {
        g_rectCursor.top -= CURSOR_STEP;
        PlaySegment(SEG_SE_CURSOR, DMUS_SEGF_SECONDARY);
    } else if (CursorDownPressed() && g_rectCursor.top < CURSOR_SPLIT) {
        g_rectCursor.top += CURSOR_STEP;
        PlaySegment(SEG_SE_CURSOR, DMUS_SEGF_SECONDARY);
    }
    if (StartDown())
        StartMatch();
}
