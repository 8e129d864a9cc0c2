#include "net/netplay_script.h"

#include <algorithm>

#include "game/game_state.h"

namespace {

// The scripted host's mouse instead of its keys: the left button held on the
// paddle, the cursor drawn at most 8 pixels a frame towards the puck's height
// and wandering a little across, as a hand does.
void DragTowardsPuck(FrameInput* input, bool following, uint32_t random)
{
    constexpr int32_t CURSOR_TO_CORNER = 18;  // the paddle's centre, as the game drags it
    constexpr int32_t CURSOR_TO_KNOB = 9;
    constexpr int32_t MOST_A_FRAME = 8;
    input->buttons &= ~(FI_UP | FI_DOWN | FI_LEFT | FI_RIGHT);
    input->buttons |= FI_MOUSE_LEFT;
    int32_t x = g_leftPaddle.left + CURSOR_TO_CORNER + static_cast<int32_t>(random >> 29) % 3 - 1;
    int32_t y = g_leftPaddle.top + CURSOR_TO_CORNER;
    if (following)
        y += std::clamp(g_puck.top + CURSOR_TO_KNOB - y, -MOST_A_FRAME, MOST_A_FRAME);
    input->cursorX = static_cast<uint16_t>(std::max(x, 0));
    input->cursorY = static_cast<uint16_t>(std::max(y, 0));
}

}  // namespace

// A scripted player for tests and figures: starts the match, follows the
// puck up and down with its own paddle, now and then lets it go for a while
// (so goals are scored and matches end), and wanders left and right. It reads
// this machine's predicted state, as a player reads the screen.
FrameInput ScriptedInput(uint32_t frame, uint32_t seed, bool isHost, bool mouse)
{
    static uint32_t state = 0;
    static uint32_t horizontal = 0;
    static uint32_t lapseUntil = 0;
    if (frame == 1) {
        state = seed * 2654435761u + 1;
        horizontal = 0;
        lapseUntil = 0;
    }
    state = state * 1664525u + 1013904223u;
    uint32_t roll = state >> 16;
    // About one frame in 200 starts a lapse of 0.5 to 2 seconds.
    if (roll % 200 == 0)
        lapseUntil = frame + 30 + (state >> 8) % 90;
    if (roll % 40 == 1)
        horizontal = (state >> 4) % 3;  // still, left, right
    FrameInput input = {};
    const RECT& knob = isHost ? g_leftKnob : g_rightKnob;
    int32_t gap = g_puck.top - knob.top;
    if (frame >= lapseUntil && gap < -4)
        input.buttons |= FI_UP;
    else if (frame >= lapseUntil && gap > 4)
        input.buttons |= FI_DOWN;
    if (horizontal == 1)
        input.buttons |= FI_LEFT;
    else if (horizontal == 2)
        input.buttons |= FI_RIGHT;
    if (roll % 8 == 3)
        input.buttons |= FI_SPACE;
    if (frame % 90 == 0)
        input.buttons |= FI_RETURN;
    if (mouse && isHost)
        DragTowardsPuck(&input, frame >= lapseUntil, state);
    return input;
}

