// Keyboard, mouse and gamepads: an input system object and devices made from
// it, set up in steps (data format, cooperative level, properties), acquired,
// and read as whole immediate states.
//
// Keyboard and mouse are foreground, non-exclusive: they can be acquired and
// read only while the owner window has the input focus, so input given to
// another window is never taken. A pad follows the same rule unless
// SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS is "1". A read that fails leaves
// the caller's state untouched and the device unacquired until the next
// successful acquire.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatWindow;
struct PlatInputSystem;
struct PlatInputDevice;

// The keyboard's state: 256 bytes indexed by the set-1 scan code of the key
// (the game's key constants), bit 7 set while the key is down.
constexpr size_t PLAT_KEY_COUNT = 256;
constexpr uint8_t PLAT_KEY_DOWN = 0x80;

struct PlatMouseState {
    int32_t dx;  // motion since the previous read
    int32_t dy;
    int32_t wheel;  // 120 per notch, positive away from the user
    uint8_t buttons[8];  // left, right, middle, then the extra buttons; bit 7 = down
};

constexpr int PLAT_PAD_AXES = 6;    // X, Y, Z, Rx, Ry, Rz
constexpr int PLAT_PAD_SLIDERS = 2;
constexpr int PLAT_PAD_POVS = 4;
constexpr int PLAT_PAD_BUTTONS = 32;
constexpr uint32_t PLAT_POV_CENTRED = 0xFFFFFFFF;

enum class PlatPadAxis { X, Y, Z, Rx, Ry, Rz };

struct PlatPadState {
    int32_t axes[PLAT_PAD_AXES];      // scaled into each axis's range
    int32_t sliders[PLAT_PAD_SLIDERS];
    uint32_t povs[PLAT_PAD_POVS];     // hundredths of a degree clockwise from up, or centred
    uint8_t buttons[PLAT_PAD_BUTTONS];  // bit 7 = down
};

struct PlatPadCaps {
    int axes;
    int buttons;
    int povs;
};

// One attached controller as the enumeration reports it.
struct PlatPadInstance {
    int deviceIndex;
};

// Return nonzero to go on with the next controller, zero to stop.
using PlatEnumPadsCallback = int (*)(const PlatPadInstance* instance, void* context);

// The input system; null when it cannot start.
PlatInputSystem* PlatCreateInputSystem();
void PlatReleaseInputSystem(PlatInputSystem* system);

// Device creation; null on failure.
PlatInputDevice* PlatCreateKeyboard(PlatInputSystem* system);
PlatInputDevice* PlatCreateMouse(PlatInputSystem* system);
// Calls back once for each attached controller, in the platform's order,
// until the callback answers zero. False when the controllers cannot be listed.
bool PlatEnumPads(PlatInputSystem* system, PlatEnumPadsCallback callback, void* context);
// Opens a controller: through its game-controller mapping when it has one
// (button 0 is then the south face button), as a raw joystick otherwise.
PlatInputDevice* PlatCreatePad(PlatInputSystem* system, const PlatPadInstance& instance);
bool PlatGetPadCaps(PlatInputDevice* pad, PlatPadCaps* caps);

// Set-up steps, each false on failure. A device must have its data format and
// cooperative level before it can be acquired.
bool PlatSetDataFormat(PlatInputDevice* device);
bool PlatSetCooperativeLevel(PlatInputDevice* device, PlatWindow* window);
// Mouse only: report relative motion (the only mode there is here).
bool PlatSetRelativeAxes(PlatInputDevice* mouse);
// Pad only: the range an axis is scaled into; every axis starts at 0..65535.
bool PlatSetAxisRange(PlatInputDevice* pad, PlatPadAxis axis, int32_t min, int32_t max);

bool PlatAcquire(PlatInputDevice* device);
void PlatUnacquire(PlatInputDevice* device);
void PlatReleaseDevice(PlatInputDevice* device);

// Immediate state; false (state untouched) when the device is not acquired,
// has lost the focus or has been unplugged. A pad's read that finds its
// controller pulled out succeeds once with nothing held (axes at 0, no
// buttons, points of view centred), so no stale press outlives the controller;
// later reads fail until an acquire has found it a controller: the first
// attached one that no other pad holds, which may be one plugged in later.
bool PlatReadKeyboard(PlatInputDevice* keyboard, uint8_t keys[PLAT_KEY_COUNT]);
bool PlatReadMouse(PlatInputDevice* mouse, PlatMouseState* state);
bool PlatReadPad(PlatInputDevice* pad, PlatPadState* state);

// The keyboard translation on its own: a state indexed by SDL scancode (as
// SDL_GetKeyboardState gives it) into the 256-byte set-1 state.
void PlatTranslateKeyboard(const uint8_t* scancodeState, int scancodeCount,
                           uint8_t keys[PLAT_KEY_COUNT]);
// Scales a raw axis value (-32768..32767) into min..max.
int32_t PlatScaleAxis(int32_t raw, int32_t min, int32_t max);
