/*
 * Adapts SDL's keyboard, mouse and game-controller state to the platform's device interface, where
 * every device is a PlatInputDevice tagged with its kind. Set-up only records state:
 * PlatSetDataFormat sets formatted and PlatSetCooperativeLevel stores the SDL window. PlatAcquire
 * needs both before it checks focus and sets acquired. Keyboard and mouse reads, and pad reads
 * that find their controller attached, recheck focus through StillAcquired, so losing the window's
 * focus clears acquired until the next acquire. Wheel turns arrive through an SDL event watch that
 * adds into the mouse device and is drained by each read, while pads are listed in g_padDevices so
 * an unplugged pad can reopen onto a controller no other pad holds.
 */
#include "platform/input/input_devices.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "system/fault.h"
#include "platform/video/window_internal.h"

// Its data is never read; it exists only between starting the SDL game-controller and events
// subsystems and stopping them again.
struct PlatInputSystem {
    int unused = 0;
};

enum class DeviceKind { Keyboard, Mouse, Pad };

struct PlatInputDevice {
    DeviceKind kind;
    // Set only by PlatSetDataFormat; PlatAcquire refuses a device without it, and PlatReadPad
    // fails even on the pulled-out read.
    bool formatted = false;
    SDL_Window* window = nullptr;  // set by the cooperative level
    // Set by PlatAcquire. Cleared by PlatUnacquire, ClosePad and StillAcquired when input may no
    // longer be taken.
    bool acquired = false;
    // mouse
    int32_t wheel = 0;
    // pad
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    // Per-axis scaling range, indexed in PlatPadAxis order and changed by PlatSetAxisRange; used
    // for the first six axes only.
    int32_t axisMin[PLAT_PAD_AXES] = {0, 0, 0, 0, 0, 0};
    int32_t axisMax[PLAT_PAD_AXES] = {65535, 65535, 65535, 65535, 65535, 65535};
};

namespace {

// SDL scancodes (the key's position) to set-1 scan codes, the numbering of
// the game's key constants. Positional, so each key means the same place on
// every layout; the key right of ";" ("'" on US, ":" on Japanese keyboards)
// reports as the colon code 0x92 so the right side serves with it everywhere.
struct KeyMapping {
    SDL_Scancode scancode;
    uint8_t key;
};

// Scanned in full on each translation. Two scancodes may share a key code (backslash and non-US
// hash, both mute keys), and either one being down sets that key.
constexpr KeyMapping KEYMAP[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x92}, {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // ro
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // muhenkan
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D}, {SDL_SCANCODE_AUDIOPREV, 0x90}, {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0}, {SDL_SCANCODE_MUTE, 0xA0}, {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2}, {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xB0}, {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE}, {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5}, {SDL_SCANCODE_AC_BOOKMARKS, 0xE6}, {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8}, {SDL_SCANCODE_AC_FORWARD, 0xE9}, {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB}, {SDL_SCANCODE_MAIL, 0xEC}, {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// SDL reports whole notches in wheel.y; two notches away from the user add 240 to the device's
// running total.
constexpr int32_t WHEEL_NOTCH = 120;

// Every pad device made, so that one plugged in later goes to one slot only.
std::vector<PlatInputDevice*> g_padDevices;

// Asks PlatShouldFail about the fault that matches the device's kind. The value after the switch
// is returned only for a kind outside the enum.
bool Fails(const PlatInputDevice* device, PlatFault keyboard, PlatFault mouse, PlatFault pad)
{
    switch (device->kind) {
    case DeviceKind::Keyboard:
        return PlatShouldFail(keyboard);
    case DeviceKind::Mouse:
        return PlatShouldFail(mouse);
    case DeviceKind::Pad:
        return PlatShouldFail(pad);
    }
    return true;
}

// A device with no cooperative level has a null window and never has the focus.
bool HasFocus(const PlatInputDevice* device)
{
    return device->window && SDL_GetKeyboardFocus() == device->window;
}

// Foreground devices take input only while their window has the focus; a pad
// may be allowed background input by the player's SDL hint.
bool MayTakeInput(const PlatInputDevice* device)
{
    // A pad whose joystick is closed or detached never takes input, whatever the hint or focus
    // says.
    if (device->kind == DeviceKind::Pad) {
        if (!device->joystick || !SDL_JoystickGetAttached(device->joystick))
            return false;
        // With the hint on, a pad needs only a cooperative level set, not the focus.
        if (SDL_GetHintBoolean(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, SDL_FALSE))
            return device->window != nullptr;
    }
    return HasFocus(device);
}

// Checked before every read: losing the focus (or the device) unacquires.
bool StillAcquired(PlatInputDevice* device)
{
    // Only PlatAcquire sets acquired again, so one read that fails keeps every later read failing
    // until the next acquire.
    if (device->acquired && !MayTakeInput(device))
        device->acquired = false;
    return device->acquired;
}

int WheelWatch(void* userdata, SDL_Event* event)
{
    if (event->type == SDL_MOUSEWHEEL) {
        auto* mouse = static_cast<PlatInputDevice*>(userdata);
        // A flipped wheel is negated so that positive always means away from the user.
        int32_t notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y
                                                                            : event->wheel.y;
        mouse->wheel += notches * WHEEL_NOTCH;
    }
    return 1;
}

// Takes SDL hat bits and returns hundredths of a degree. For example, up with right equals
// SDL_HAT_RIGHTUP and gives 4500. Centred, or opposite directions such as up with down, matches no
// case and gives PLAT_POV_CENTRED.
uint32_t PovOfHat(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return PLAT_POV_CENTRED;
    }
}

// Any nonzero value, such as a nonzero button mask, becomes PLAT_KEY_DOWN; zero stays zero.
uint8_t Down(bool down)
{
    return down ? PLAT_KEY_DOWN : 0;
}

// The mapping's stick, trigger and face-button layout: left stick is X and Y,
// the triggers Z and Rz, the right stick Rx and Ry; button 0 is the south face button.
void ReadController(const PlatInputDevice* pad, PlatPadState* state)
{
    // Index i must match PlatPadAxis so the same index's range applies. A released trigger reads
    // raw 0, so under the default 0..65535 range it scales to 32768, just like a centred stick.
    static constexpr SDL_GameControllerAxis AXES[PLAT_PAD_AXES] = {
        SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
        SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int i = 0; i < PLAT_PAD_AXES; ++i) {
        int32_t raw = SDL_GameControllerGetAxis(pad->controller, AXES[i]);
        state->axes[i] = PlatScaleAxis(raw, pad->axisMin[i], pad->axisMax[i]);
    }
    // Buttons keep SDL's button order, bounded by both limits, so the D-pad buttons also appear
    // here in their own slots.
    for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX && i < PLAT_PAD_BUTTONS; ++i)
        state->buttons[i] =
            Down(SDL_GameControllerGetButton(pad->controller, static_cast<SDL_GameControllerButton>(i)));
    // The D-pad buttons are merged into hat bits so that PovOfHat yields a single direction for
    // povs[0].
    Uint8 hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    state->povs[0] = PovOfHat(hat);
}

// Without a mapping the joystick's own numbering is kept: axes 0 to 5, then
// two sliders, hats as points of view, buttons as they come.
void ReadJoystick(const PlatInputDevice* pad, PlatPadState* state)
{
    // Slots past the joystick's own count keep the zero PlatReadPad wrote; a negative count from
    // SDL runs no loop.
    int axes = SDL_JoystickNumAxes(pad->joystick);
    for (int i = 0; i < PLAT_PAD_AXES && i < axes; ++i)
        state->axes[i] = PlatScaleAxis(SDL_JoystickGetAxis(pad->joystick, i), pad->axisMin[i],
                                       pad->axisMax[i]);
    // Raw axes 6 and 7 become the sliders, always scaled into 0..65535, since PlatSetAxisRange
    // reaches only the first six axes.
    for (int i = 0; i < PLAT_PAD_SLIDERS && PLAT_PAD_AXES + i < axes; ++i)
        state->sliders[i] = PlatScaleAxis(SDL_JoystickGetAxis(pad->joystick, PLAT_PAD_AXES + i), 0, 65535);
    int hats = SDL_JoystickNumHats(pad->joystick);
    for (int i = 0; i < PLAT_PAD_POVS && i < hats; ++i)
        state->povs[i] = PovOfHat(SDL_JoystickGetHat(pad->joystick, i));
    int buttons = SDL_JoystickNumButtons(pad->joystick);
    for (int i = 0; i < PLAT_PAD_BUTTONS && i < buttons; ++i)
        state->buttons[i] = Down(SDL_JoystickGetButton(pad->joystick, i));
}

bool PulledOut(const PlatInputDevice* pad)
{
    // A pad already closed has a null joystick and does not count, so the empty read after an
    // unplug happens once.
    return pad->joystick && !SDL_JoystickGetAttached(pad->joystick);
}

void ClosePad(PlatInputDevice* pad)
{
    // A controller's joystick is the one SDL_GameControllerGetJoystick returned, so closing the
    // controller covers it and it is not closed a second time.
    if (pad->controller)
        SDL_GameControllerClose(pad->controller);
    else if (pad->joystick)
        SDL_JoystickClose(pad->joystick);
    pad->controller = nullptr;
    pad->joystick = nullptr;
    // Clearing acquired makes the following reads fail until PlatAcquire finds a controller.
    pad->acquired = false;
}

bool HeldByAPad(SDL_JoystickID id)
{
    // Compares instance IDs, which stay with an opened joystick. A pad being reopened has a null
    // joystick, so it never counts as holding its own old one.
    for (const PlatInputDevice* pad : g_padDevices) {
        if (pad->joystick && SDL_JoystickInstanceID(pad->joystick) == id)
            return true;
    }
    return false;
}

// Opens a controller: through its game-controller mapping when it has one.
bool OpenPad(PlatInputDevice* pad, int deviceIndex)
{
    // When the controller open fails, the joystick stays null and the function returns false; the
    // device is not tried again as a raw joystick.
    if (SDL_IsGameController(deviceIndex)) {
        pad->controller = SDL_GameControllerOpen(deviceIndex);
        pad->joystick = pad->controller ? SDL_GameControllerGetJoystick(pad->controller) : nullptr;
    } else {
        pad->joystick = SDL_JoystickOpen(deviceIndex);
    }
    return pad->joystick != nullptr;
}

// A pad whose controller was pulled out takes the first attached controller
// that no other pad holds, keeping its set-up (format, window, axis ranges).
bool ReopenPad(PlatInputDevice* pad)
{
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Takes the lowest device index that is free and opens; one that fails to open is skipped
        // in favour of the next.
        if (!HeldByAPad(SDL_JoystickGetDeviceInstanceID(i)) && OpenPad(pad, i))
            return true;
    }
    return false;
}

PlatInputDevice* NewDevice(DeviceKind kind)
{
    // The remaining fields take their member defaults: not formatted, no window, not acquired, and
    // every axis range 0..65535.
    auto* device = new PlatInputDevice;
    device->kind = kind;
    return device;
}

}  // namespace

PlatInputSystem* PlatCreateInputSystem()
{
    if (PlatShouldFail(PlatFault::InputObject))
        return nullptr;
    // Counted by SDL, so a test that holds the subsystem itself keeps it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
        return nullptr;
    return new PlatInputSystem;
}

void PlatReleaseInputSystem(PlatInputSystem* system)
{
    if (!system)
        return;
    // Undoes the SDL_InitSubSystem from PlatCreateInputSystem, so SDL's count stays balanced.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    delete system;
}

PlatInputDevice* PlatCreateKeyboard(PlatInputSystem* system)
{
    if (!system || PlatShouldFail(PlatFault::KeyboardCreate))
        return nullptr;
    return NewDevice(DeviceKind::Keyboard);
}

PlatInputDevice* PlatCreateMouse(PlatInputSystem* system)
{
    if (!system || PlatShouldFail(PlatFault::MouseCreate))
        return nullptr;
    PlatInputDevice* mouse = NewDevice(DeviceKind::Mouse);
    // The device itself is the watch's userdata; PlatReleaseDevice removes the watch before
    // freeing it. Turns keep adding up while the device is not acquired, and PlatAcquire zeroes
    // them.
    SDL_AddEventWatch(WheelWatch, mouse);
    return mouse;
}

bool PlatEnumPads(PlatInputSystem* system, PlatEnumPadsCallback callback, void* context)
{
    if (!system || PlatShouldFail(PlatFault::PadEnumerate))
        return false;
    int count = SDL_NumJoysticks();
    // A negative count is SDL reporting an error, so no callback is made.
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        // The instance carries only SDL's device index, which PlatCreatePad passes to OpenPad.
        PlatPadInstance instance{i};
        if (!callback(&instance, context))
            break;
    }
    return true;
}

PlatInputDevice* PlatCreatePad(PlatInputSystem* system, const PlatPadInstance& instance)
{
    if (!system || PlatShouldFail(PlatFault::PadOpen))
        return nullptr;
    PlatInputDevice* pad = NewDevice(DeviceKind::Pad);
    if (!OpenPad(pad, instance.deviceIndex)) {
        delete pad;
        return nullptr;
    }
    // Added to the list only after a successful open, so HeldByAPad sees only pads that have held
    // a joystick.
    g_padDevices.push_back(pad);
    return pad;
}

bool PlatGetPadCaps(PlatInputDevice* pad, PlatPadCaps* caps)
{
    if (!pad || pad->kind != DeviceKind::Pad || PlatShouldFail(PlatFault::PadCapabilities))
        return false;
    // A mapped controller reports fixed capabilities: six axes, every SDL controller button, and
    // one point of view made from the D-pad.
    if (pad->controller) {
        *caps = {PLAT_PAD_AXES, SDL_CONTROLLER_BUTTON_MAX, 1};
        return true;
    }
    caps->axes = SDL_JoystickNumAxes(pad->joystick);
    caps->buttons = SDL_JoystickNumButtons(pad->joystick);
    caps->povs = SDL_JoystickNumHats(pad->joystick);
    // SDL returns negative counts on error, and any one of them fails the query.
    return caps->axes >= 0 && caps->buttons >= 0 && caps->povs >= 0;
}

bool PlatSetDataFormat(PlatInputDevice* device)
{
    if (!device || Fails(device, PlatFault::KeyboardFormat, PlatFault::MouseFormat, PlatFault::PadFormat))
        return false;
    // Nothing else is set up for a format; the flag only opens the way to PlatAcquire.
    device->formatted = true;
    return true;
}

bool PlatSetCooperativeLevel(PlatInputDevice* device, PlatWindow* window)
{
    if (!device ||
        Fails(device, PlatFault::KeyboardCooperative, PlatFault::MouseCooperative, PlatFault::PadCooperative))
        return false;
    SDL_Window* sdlWindow = PlatSdlWindow(window);
    if (!sdlWindow)
        return false;  // a foreground device needs a window to follow
    device->window = sdlWindow;
    return true;
}

bool PlatSetRelativeAxes(PlatInputDevice* mouse)
{
    // Relative motion is all PlatReadMouse reports, so nothing needs changing and only the kind is
    // checked.
    return mouse && mouse->kind == DeviceKind::Mouse;
}

bool PlatSetAxisRange(PlatInputDevice* pad, PlatPadAxis axis, int32_t min, int32_t max)
{
    int index = static_cast<int>(axis);
    // Equal bounds are allowed: the span is then 0, and every reading returns min.
    if (!pad || pad->kind != DeviceKind::Pad || index < 0 || index >= PLAT_PAD_AXES || min > max)
        return false;
    pad->axisMin[index] = min;
    pad->axisMax[index] = max;
    return true;
}

bool PlatAcquire(PlatInputDevice* device)
{
    // Both set-up steps must have been done first, for every kind of device.
    if (!device || !device->formatted || !device->window)
        return false;
    if (device->kind == DeviceKind::Pad) {
        // A pad found unplugged here is closed and reopened onto a free controller in one call. A
        // pad closed by an earlier read goes straight to ReopenPad.
        if (PulledOut(device))
            ClosePad(device);
        if (!device->joystick && !ReopenPad(device))
            return false;
    }
    // A pad reopened here keeps its new controller even when this check fails, and a later acquire
    // does not look again.
    if (!MayTakeInput(device))
        return false;
    if (!device->acquired) {
        // Motion and wheel turns made while another window had the input are not ours.
        if (device->kind == DeviceKind::Mouse) {
            SDL_GetRelativeMouseState(nullptr, nullptr);
            device->wheel = 0;
        }
        // Acquiring an already acquired device changes nothing, so it leaves the mouse's pending
        // motion and wheel alone.
        device->acquired = true;
    }
    return true;
}

void PlatUnacquire(PlatInputDevice* device)
{
    if (device)
        device->acquired = false;
}

void PlatReleaseDevice(PlatInputDevice* device)
{
    if (!device)
        return;
    if (device->kind == DeviceKind::Mouse)
        SDL_DelEventWatch(WheelWatch, device);
    if (device->kind == DeviceKind::Pad) {
        ClosePad(device);
        // Taken off the list so HeldByAPad never reaches a freed device.
        g_padDevices.erase(std::remove(g_padDevices.begin(), g_padDevices.end(), device), g_padDevices.end());
    }
    delete device;
}

bool PlatReadKeyboard(PlatInputDevice* keyboard, uint8_t keys[PLAT_KEY_COUNT])
{
    if (!keyboard || keyboard->kind != DeviceKind::Keyboard || !StillAcquired(keyboard))
        return false;
    int count = 0;
    // SDL's array is indexed by scancode, and its length is passed on so that table entries past
    // its end are skipped.
    const Uint8* scancodes = SDL_GetKeyboardState(&count);
    PlatTranslateKeyboard(scancodes, count, keys);
    return true;
}

bool PlatReadMouse(PlatInputDevice* mouse, PlatMouseState* state)
{
    if (!mouse || mouse->kind != DeviceKind::Mouse || !StillAcquired(mouse))
        return false;
    int dx = 0, dy = 0;
    // SDL returns the motion since its previous call; PlatAcquire makes such a call too, so a
    // first read after acquiring starts from zero.
    SDL_GetRelativeMouseState(&dx, &dy);
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    *state = {};
    state->dx = dx;
    state->dy = dy;
    state->wheel = mouse->wheel;
    // The wheel is drained, so each turn is reported by one read only.
    mouse->wheel = 0;
    // Buttons 5 to 7 stay zero from the reset above.
    state->buttons[0] = Down(buttons & SDL_BUTTON_LMASK);
    state->buttons[1] = Down(buttons & SDL_BUTTON_RMASK);
    state->buttons[2] = Down(buttons & SDL_BUTTON_MMASK);
    state->buttons[3] = Down(buttons & SDL_BUTTON_X1MASK);
    state->buttons[4] = Down(buttons & SDL_BUTTON_X2MASK);
    return true;
}

bool PlatReadPad(PlatInputDevice* pad, PlatPadState* state)
{
    if (!pad || pad->kind != DeviceKind::Pad)
        return false;
    // The read that finds the controller gone reports nothing held, once; the
    // reads after it fail, and each acquire looks for a controller to take.
    bool pulledOut = PulledOut(pad);
    // Closing here also clears acquired, which is why the check below skips StillAcquired on this
    // read.
    if (pulledOut)
        ClosePad(pad);
    if (!pad->formatted || (!pulledOut && !StillAcquired(pad)))
        return false;
    *state = {};
    // A zeroed point of view would read as straight up, so every slot is set to centred instead.
    std::fill(std::begin(state->povs), std::end(state->povs), PLAT_POV_CENTRED);
    if (pulledOut)
        return true;
    if (pad->controller)
        ReadController(pad, state);
    else
        ReadJoystick(pad, state);
    return true;
}

void PlatTranslateKeyboard(const uint8_t* scancodeState, int scancodeCount, uint8_t keys[PLAT_KEY_COUNT])
{
    // Every key starts up, so only the mapped scancodes found down are set.
    std::memset(keys, 0, PLAT_KEY_COUNT);
    for (const KeyMapping& entry : KEYMAP) {
        if (entry.scancode < scancodeCount && scancodeState[entry.scancode])
            keys[entry.key] = PLAT_KEY_DOWN;
    }
}

int32_t PlatScaleAxis(int32_t raw, int32_t min, int32_t max)
{
    // Linear over the whole raw range, so both stops reach min and max and
    // the raw centre 0 lands on the middle of a symmetric range.
    int64_t offset = static_cast<int64_t>(raw) + 32768;
    int64_t span = static_cast<int64_t>(max) - min;
    // The offset runs from 0 to 65535 and the span is never negative once PlatSetAxisRange has
    // checked min against max, so the product stays within int64. With a range of -1000..1000, raw
    // 0 gives 32768 * 2000 / 65535 = 1000 after truncation, and -1000 + 1000 = 0. Raw -32768 gives
    // min, and raw 32767 gives max.
    return static_cast<int32_t>(min + offset * span / 65535);
}
