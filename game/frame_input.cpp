/*
 * Builds the game's fixed FrameInput records from the device state arrays that input.h keeps. A
 * key table, the mouse buttons and the first pad's buttons and stick each set one bit in the
 * record. GatherFrameInput fills both the previous record and the current one from those arrays,
 * which makes them the local player's input for the frame.
 */
#include "game/frame_input.h"

#include "input/input.h"

FrameInput g_frameInput = {};
FrameInput g_frameInputPrev = {};

namespace {

// The stick must be strictly past this value: lX of -200 sets FI_STICK_LEFT, while -128 sets
// nothing.
constexpr int32_t STICK_THRESHOLD = 128;
constexpr int PAD = 0;
constexpr int MOUSE_LEFT = 0;
constexpr int MOUSE_RIGHT = 1;

struct KeyBit {
    uint8_t key;
    uint32_t bit;
};
// Each key that is down sets its bit; a new key needs a row here and a bit in frame_input.h.
constexpr KeyBit KEY_BITS[] = {
    {DIK_UP, FI_UP},     {DIK_DOWN, FI_DOWN}, {DIK_LEFT, FI_LEFT},           {DIK_RIGHT, FI_RIGHT},
    {DIK_SPACE, FI_SPACE}, {DIK_RETURN, FI_RETURN}, {DIK_8, FI_8},           {DIK_K, FI_K},
    {DIK_U, FI_U},       {DIK_O, FI_O},       {DIK_SEMICOLON, FI_SEMICOLON}, {DIK_COLON, FI_COLON},
};

}  // namespace

FrameInput ReadFrameInput(bool previous)
{
    // One flag picks the arrays for all three devices, so a record never mixes two frames.
    const uint8_t* keys = previous ? g_keyStatePrev : g_keyState;
    const DIMOUSESTATE2& mouse = previous ? g_mouseStatePrev : g_mouseState;
    const DIJOYSTATE& pad = previous ? g_padStatePrev[PAD] : g_padState[PAD];
    FrameInput input = {};
    for (const KeyBit& entry : KEY_BITS)
        if (IsDown(keys[entry.key]))
            input.buttons |= entry.bit;
    if (IsDown(mouse.rgbButtons[MOUSE_LEFT]))
        input.buttons |= FI_MOUSE_LEFT;
    if (IsDown(mouse.rgbButtons[MOUSE_RIGHT]))
        input.buttons |= FI_MOUSE_RIGHT;
    if (IsDown(pad.rgbButtons[0]))
        input.buttons |= FI_PAD_BUTTON0;
    if (IsDown(pad.rgbButtons[1]))
        input.buttons |= FI_PAD_BUTTON1;
    if (pad.lX < -STICK_THRESHOLD)
        input.buttons |= FI_STICK_LEFT;
    if (pad.lX > STICK_THRESHOLD)
        input.buttons |= FI_STICK_RIGHT;
    if (pad.lY < -STICK_THRESHOLD)
        input.buttons |= FI_STICK_UP;
    if (pad.lY > STICK_THRESHOLD)
        input.buttons |= FI_STICK_DOWN;
    // The window keeps one cursor position, not one per frame: only the
    // current record carries it.
    if (!previous && (input.buttons & FI_MOUSE_LEFT) != 0) {
        input.cursorX = static_cast<uint16_t>(g_cursorPos.x);
        input.cursorY = static_cast<uint16_t>(g_cursorPos.y);
    }
    return input;
}

void GatherFrameInput()
{
    // The previous record comes from the devices' own copy of the last frame, not from the last
    // g_frameInput.
    g_frameInputPrev = ReadFrameInput(true);
    g_frameInput = ReadFrameInput(false);
}
