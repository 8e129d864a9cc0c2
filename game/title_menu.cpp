#include "game/frame_input.h"
#include "game/game.h"
#include "game/game_state.h"
#include "sound/sound.h"

namespace {

constexpr int32_t CURSOR_FIRST = 318;  // "VS CPU"
constexpr int32_t CURSOR_STEP = 36;    // one line of the menu font
constexpr int32_t CURSOR_SPLIT = 320;  // between the two entries

// A stick counts once per push, like a key: it must come back inside half-way
// before it moves the cursor again.
bool CursorUpPressed()
{
    return InputPressed(FI_UP) || InputPressed(FI_8) || InputPressed(FI_STICK_UP);
}

bool CursorDownPressed()
{
    return InputPressed(FI_DOWN) || InputPressed(FI_K) || InputPressed(FI_STICK_DOWN);
}

// Held counts: a start key kept down through the winner display starts the next match.
bool StartDown()
{
    return InputDown(FI_RETURN) || InputDown(FI_COLON) || InputDown(FI_PAD_BUTTON0);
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
