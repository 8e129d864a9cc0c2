// Keyboard, mouse and gamepads, polled once a frame; this frame's and the
// previous frame's states are kept so the game can tell a fresh press.
#pragma once

#include <cstdint>

struct PlatWindow;
struct PlatInputSystem;
struct PlatInputDevice;
struct PlatPadInstance;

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

// The device records' names are the design's: game/designed_names.h.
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

// Bit 7 of a key or button byte is set while it is down.
inline bool IsDown(uint8_t state)
{
    return (state & INPUT_DOWN) != 0;
}
inline bool KeyDown(uint8_t key)
{
    return IsDown(g_keyState[key]);
}

// The input system and its devices; null while absent. g_pad[i] is slot i.
extern PlatInputSystem* g_directInput;
extern PlatInputDevice* g_keyboard;
extern PlatInputDevice* g_mouse;
extern PlatInputDevice* g_pad[PAD_SLOTS];

// Start-up results: zero or positive is success.
constexpr int32_t INPUT_OK = 0;
constexpr int32_t INPUT_E_FAIL = static_cast<int32_t>(0x80004005);

// Enumeration answers of EnumPadsCallback.
constexpr int32_t DIENUM_STOP = 0;
constexpr int32_t DIENUM_CONTINUE = 1;

// Set-up failures are shown to the player, each with its own message; start-up
// goes on with the next device either way.
int32_t InitInput(void* instance, PlatWindow* window);
// Polls keyboard, mouse and pads: this frame's state becomes the previous one,
// then the new state is read. A device that is missing is not polled.
void UpdateInput();
void ReleaseInput();

int32_t InitKeyboard(void* instance, PlatWindow* window);
int32_t InitMouse(void* instance, PlatWindow* window);
int32_t InitPads(void* instance, PlatWindow* window);
int32_t EnumPadsCallback(const PlatPadInstance* instance, void* context);
void UpdateKeyboard();
void UpdateMouse();
void UpdatePads();
void ReleaseKeyboard();
void ReleaseMouse();
void ReleasePads();
