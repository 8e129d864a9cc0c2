#include "input/input.h"

// Placeholder until the input devices land: states stay zero.
uint8_t g_keyState[256];
uint8_t g_keyStatePrev[256];
DIMOUSESTATE2 g_mouseState;
DIMOUSESTATE2 g_mouseStatePrev;
DIJOYSTATE g_padState[PAD_SLOTS];
DIJOYSTATE g_padStatePrev[PAD_SLOTS];
int32_t g_padCount;
CursorPos g_cursorPos;

int32_t InitInput(void*, PlatWindow*)
{
    return 0;
}

void UpdateInput() {}

void ReleaseInput() {}
