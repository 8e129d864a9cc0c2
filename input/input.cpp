/*
 * Owns the input system, keyboard, mouse and up to two gamepads, and the records the game reads.
 * InitInput creates the system and then sets up each device in turn, showing the player a warning
 * box on each failure. UpdateInput copies each current record into its previous one before reading
 * anew, so the game compares the two for fresh presses. ReleaseInput unacquires and frees the
 * devices before the system.
 */
#include "input/input.h"

#include <cstring>

#include "platform/input/input_devices.h"
#include "platform/video/message_box.h"

// Indexed by key code; copied whole into g_keyStatePrev before each read.
uint8_t g_keyState[256];
uint8_t g_keyStatePrev[256];
DIMOUSESTATE2 g_mouseState;
DIMOUSESTATE2 g_mouseStatePrev;
// Slot i holds the record of g_pad[i]; a slot with no device keeps its zeros.
DIJOYSTATE g_padState[PAD_SLOTS];
DIJOYSTATE g_padStatePrev[PAD_SLOTS];
// Counts the pads created whose caps could be read; only EnumPadsCallback raises it.
int32_t g_padCount;
CursorPos g_cursorPos;

PlatInputSystem* g_directInput;
PlatInputDevice* g_keyboard;
PlatInputDevice* g_mouse;
PlatInputDevice* g_pad[PAD_SLOTS];

static_assert(sizeof(g_keyState) == PLAT_KEY_COUNT);
static_assert(sizeof(DIJOYSTATE::rgbButtons) == PLAT_PAD_BUTTONS);

namespace {

constexpr const char* WARNING_CAPTION = "警告！";
// Both pad axes are asked for this range, the -256 to +256 that DIJOYSTATE promises.
constexpr int32_t PAD_AXIS_MIN = -256;
constexpr int32_t PAD_AXIS_MAX = 256;

// Shows the text with a warning icon and returns the failure code, so each set-up step can fail in
// one line.
int32_t Warn(PlatWindow* window, const char* text)
{
    PlatMessageBox(window, text, WARNING_CAPTION, MB_OK | MB_ICONWARNING);
    return INPUT_E_FAIL;
}

// The data format and then the cooperative level must succeed; the axis ranges and the acquire may
// fail without stopping set-up.
int32_t SetUpPad(PlatInputDevice* pad, PlatWindow* window)
{
    if (!PlatSetDataFormat(pad))
        return Warn(window, "ゲームパッドのデータフォーマットを設定できませんでした。");
    if (!PlatSetCooperativeLevel(pad, window))
        return Warn(window, "ゲームパッドの協調モードを設定できませんでした。");
    // A failed range leaves the device's own; the game then sees other values.
    (void)PlatSetAxisRange(pad, PlatPadAxis::X, PAD_AXIS_MIN, PAD_AXIS_MAX);
    (void)PlatSetAxisRange(pad, PlatPadAxis::Y, PAD_AXIS_MIN, PAD_AXIS_MAX);
    (void)PlatAcquire(pad);
    return INPUT_OK;
}

// Axes go in the order X, Y, Z, Rx, Ry, Rz; sliders, views and buttons are copied at the record's
// own sizes.
void StorePad(const PlatPadState& read, DIJOYSTATE* state)
{
    state->lX = read.axes[0];
    state->lY = read.axes[1];
    state->lZ = read.axes[2];
    state->lRx = read.axes[3];
    state->lRy = read.axes[4];
    state->lRz = read.axes[5];
    std::memcpy(state->rglSlider, read.sliders, sizeof(state->rglSlider));
    std::memcpy(state->rgdwPOV, read.povs, sizeof(state->rgdwPOV));
    std::memcpy(state->rgbButtons, read.buttons, sizeof(state->rgbButtons));
}

// Unacquires before releasing and nulls the pointer, so releasing the same device again does
// nothing.
void ReleaseDevice(PlatInputDevice** device)
{
    if (*device) {
        PlatUnacquire(*device);
        PlatReleaseDevice(*device);
        *device = nullptr;
    }
}

}  // namespace

int32_t InitInput(void* instance, PlatWindow* window)
{
    // One input system per run; a second call leaves the first one's devices alone.
    if (g_directInput)
        return INPUT_OK;
    g_directInput = PlatCreateInputSystem();
    // Without the input system every device step fails at its first step and
    // says so with its own message; start-up goes on without input.
    InitKeyboard(instance, window);
    InitMouse(instance, window);
    InitPads(instance, window);
    // The result reports only the input system; a device that failed has already warned and does
    // not change it.
    return g_directInput ? INPUT_OK : INPUT_E_FAIL;
}

void UpdateInput()
{
    UpdateKeyboard();
    UpdateMouse();
    UpdatePads();
}

// Devices are released before the system that created them.
void ReleaseInput()
{
    ReleaseKeyboard();
    ReleaseMouse();
    ReleasePads();
    if (g_directInput) {
        PlatReleaseInputSystem(g_directInput);
        g_directInput = nullptr;
    }
}

int32_t InitKeyboard(void*, PlatWindow* window)
{
    g_keyboard = PlatCreateKeyboard(g_directInput);
    if (!g_keyboard)
        return Warn(window, "キーボードがねぇ！");
    if (!PlatSetDataFormat(g_keyboard))
        return Warn(window, "キーボードのデータフォーマットを設定できませんでした。");
    if (!PlatSetCooperativeLevel(g_keyboard, window))
        return Warn(window, "キーボードの協調モードを設定できませんでした。");
    // The window is not shown yet; the poll acquires again once it has the focus.
    (void)PlatAcquire(g_keyboard);
    return INPUT_OK;
}

void ReleaseKeyboard()
{
    ReleaseDevice(&g_keyboard);
}

int32_t InitMouse(void*, PlatWindow* window)
{
    g_mouse = PlatCreateMouse(g_directInput);
    if (!g_mouse)
        return Warn(window, "マウスがねぇ！");
    if (!PlatSetDataFormat(g_mouse))
        return Warn(window, "マウスのデータフォーマットを設定できませんでした。");
    if (!PlatSetCooperativeLevel(g_mouse, window))
        return Warn(window, "マウスの協調モードを設定できませんでした。");
    (void)PlatSetRelativeAxes(g_mouse);
    (void)PlatAcquire(g_mouse);
    return INPUT_OK;
}

void ReleaseMouse()
{
    ReleaseDevice(&g_mouse);
}

int32_t InitPads(void*, PlatWindow* window)
{
    // Slots and count are reset first so that enumeration fills slots from 0.
    for (PlatInputDevice*& pad : g_pad)
        pad = nullptr;
    g_padCount = 0;
    if (!PlatEnumPads(g_directInput, EnumPadsCallback, nullptr))
        return Warn(window, "ゲームパッド検索失敗！");
    // Set-up runs after enumeration, over the filled slots in order.
    for (PlatInputDevice* pad : g_pad) {
        if (!pad)
            continue;
        int32_t result = SetUpPad(pad, window);
        if (result < 0)
            return result;  // a later slot is left without set-up
    }
    return INPUT_OK;
}

// The slot at g_padCount is used as scratch: a pad that cannot be created, or whose caps cannot be
// read, leaves it null and uncounted, so the next pad takes the same slot.
int32_t EnumPadsCallback(const PlatPadInstance* instance, void*)
{
    if (g_padCount >= PAD_SLOTS)
        return DIENUM_STOP;
    PlatInputDevice*& slot = g_pad[g_padCount];
    slot = PlatCreatePad(g_directInput, *instance);
    if (!slot)
        return DIENUM_CONTINUE;
    PlatPadCaps caps;
    if (!PlatGetPadCaps(slot, &caps)) {
        PlatReleaseDevice(slot);
        slot = nullptr;
        return DIENUM_CONTINUE;
    }
    ++g_padCount;
    // Stops once both slots are filled; with two pads in place, a third is never created.
    return g_padCount == PAD_SLOTS ? DIENUM_STOP : DIENUM_CONTINUE;
}

void ReleasePads()
{
    for (PlatInputDevice*& pad : g_pad)
        ReleaseDevice(&pad);
}

void UpdateKeyboard()
{
    if (!g_keyboard)
        return;
    // Previous is copied before the read; otherwise it would equal current and no press would ever
    // look fresh.
    std::memcpy(g_keyStatePrev, g_keyState, sizeof(g_keyState));
    if (!PlatReadKeyboard(g_keyboard, g_keyState))
        (void)PlatAcquire(g_keyboard);
}

void UpdateMouse()
{
    if (!g_mouse)
        return;
    // If the read fails, g_mouseState stays as last read and equals the previous state: no button
    // shows a fresh press, and lX, lY and lZ repeat the last motion.
    g_mouseStatePrev = g_mouseState;
    PlatMouseState read;
    if (!PlatReadMouse(g_mouse, &read)) {
        (void)PlatAcquire(g_mouse);
        return;
    }
    g_mouseState.lX = read.dx;
    g_mouseState.lY = read.dy;
    g_mouseState.lZ = read.wheel;
    std::memcpy(g_mouseState.rgbButtons, read.buttons, sizeof(g_mouseState.rgbButtons));
}

void UpdatePads()
{
    // Walks every slot rather than g_padCount and skips empty ones; a failed read keeps the old
    // record, as with the mouse.
    for (int slot = 0; slot < PAD_SLOTS; ++slot) {
        if (!g_pad[slot])
            continue;
        g_padStatePrev[slot] = g_padState[slot];
        PlatPadState read;
        if (PlatReadPad(g_pad[slot], &read))
            StorePad(read, &g_padState[slot]);
        else
            (void)PlatAcquire(g_pad[slot]);
    }
}
