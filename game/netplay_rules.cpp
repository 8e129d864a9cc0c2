/*
 * Starts both machines of a session from the same state and builds the one input record each frame
 * steps with from the host's and the joiner's records. StartSessionState runs first; then, each
 * frame, the result of CombineSessionInputs is passed to StepSessionFrame.
 */
#include "game/netplay_rules.h"

#include "game/game_state.h"

namespace {

constexpr int32_t CURSOR_VS_2P = 354;
constexpr uint32_t MENU_MOVES = FI_UP | FI_DOWN | FI_8 | FI_K | FI_STICK_UP | FI_STICK_DOWN;

struct Remap {
    uint32_t from;
    uint32_t to;
};
constexpr Remap JOINER_TO_RIGHT[] = {
    {FI_UP, FI_8},       {FI_DOWN, FI_K},           {FI_LEFT, FI_U},
    {FI_RIGHT, FI_O},    {FI_SPACE, FI_SEMICOLON},  {FI_RETURN, FI_COLON},
    {FI_PAD_BUTTON0, FI_PAD_BUTTON0}, {FI_PAD_BUTTON1, FI_PAD_BUTTON1},
    {FI_STICK_LEFT, FI_STICK_LEFT},   {FI_STICK_RIGHT, FI_STICK_RIGHT},
    {FI_STICK_UP, FI_STICK_UP},       {FI_STICK_DOWN, FI_STICK_DOWN},
};
// The host's pad plays the left side as its keys do: the stick moves, button
// 1 doubles the speed and button 0 serves, as on the right side.
constexpr Remap HOST_PAD_TO_LEFT[] = {
    {FI_STICK_UP, FI_UP},       {FI_STICK_DOWN, FI_DOWN},   {FI_STICK_LEFT, FI_LEFT},
    {FI_STICK_RIGHT, FI_RIGHT}, {FI_PAD_BUTTON1, FI_SPACE}, {FI_PAD_BUTTON0, FI_RETURN},
};
// Only the host's left-side keys and mouse buttons pass straight through; its other bits are
// dropped here, and its pad comes back in through HOST_PAD_TO_LEFT.
constexpr uint32_t HOST_BITS =
    FI_UP | FI_DOWN | FI_LEFT | FI_RIGHT | FI_SPACE | FI_RETURN | FI_MOUSE_LEFT | FI_MOUSE_RIGHT;

}  // namespace

void StartSessionState()
{
    ResetGameState();
    g_rectCursor.top = CURSOR_VS_2P;
    g_frameInput = g_frameInputPrev = {};
}

FrameInput CombineSessionInputs(const FrameInput& host, const FrameInput& joiner)
{
    // The host's cursor is carried only while its left mouse button is held; otherwise both
    // coordinates stay 0.
    FrameInput combined = {host.buttons & HOST_BITS, 0, 0};
    if (combined.buttons & FI_MOUSE_LEFT) {
        combined.cursorX = host.cursorX;
        combined.cursorY = host.cursorY;
    }
    for (const Remap& remap : HOST_PAD_TO_LEFT)
        if (host.buttons & remap.from)
            combined.buttons |= remap.to;
    for (const Remap& remap : JOINER_TO_RIGHT)
        if (joiner.buttons & remap.from)
            combined.buttons |= remap.to;
    return combined;
}

void StepSessionFrame(const FrameInput& combined)
{
    FrameInput input = combined;
    // Until a start is requested, the up and down moves of both sides are cleared, so the cursor
    // that StartSessionState placed stays on VS 2P.
    if (g_phase == PHASE_TITLE && g_startRequested == 0)
        input.buttons &= ~MENU_MOVES;
    StepGame(input);
}
