// Keyboard, mouse and gamepads, polled once a frame; this frame's and the
// previous frame's states are kept so the game can tell a fresh press.
#pragma once

#include <cstdint>

struct PlatWindow;

// Key codes index g_keyState; bit 7 of a byte set means the key is down.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_8 = 0x09;
constexpr uint8_t DIK_U = 0x16;
constexpr uint8_t DIK_O = 0x18;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_K = 0x25;
constexpr uint8_t DIK_SEMICOLON = 0x27;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_COLON = 0x92;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_DOWN = 0xD0;

constexpr uint8_t INPUT_DOWN = 0x80;

// Mouse: relative motion since the last poll, eight buttons.
struct DIMOUSESTATE2 {
    int32_t lX;
    int32_t lY;
    int32_t lZ;
    uint8_t rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

// Gamepad: X and Y from -256 to +256, centre 0; 32 buttons.
struct DIJOYSTATE {
    int32_t lX;
    int32_t lY;
    int32_t lZ;
    int32_t lRx;
    int32_t lRy;
    int32_t lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

constexpr int PAD_SLOTS = 2;

extern uint8_t g_keyState[256];
extern uint8_t g_keyStatePrev[256];
extern DIMOUSESTATE2 g_mouseState;
extern DIMOUSESTATE2 g_mouseStatePrev;
extern DIJOYSTATE g_padState[PAD_SLOTS];
extern DIJOYSTATE g_padStatePrev[PAD_SLOTS];
extern int32_t g_padCount;

// The last mouse position over the window in back-buffer pixels, written by
// the window procedure; both halves are unsigned 16-bit values.
struct CursorPos {
    int32_t x;
    int32_t y;
};
extern CursorPos g_cursorPos;

int32_t InitInput(void* instance, PlatWindow* window);
void UpdateInput();
void ReleaseInput();
