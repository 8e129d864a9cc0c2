/*
 * Sets up and tears down the input tests: an offscreen window that never gets focus, virtual SDL
 * joysticks standing in for gamepads, and a hook that captures every message box. SetUp orders its
 * steps so that SDL's driver and joystick hint are in place before the subsystem starts, and the
 * captures and faults are cleared before anything can show a box. TearDown undoes SetUp in roughly
 * reverse order and finishes with SDL_Quit, so each test starts from a fresh SDL. Frame pumps
 * SDL's events before UpdateInput polls, so changes made on a virtual device show up in that same
 * frame.
 */
#include "input_device_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/video/message_box.h"

namespace {

void CaptureBox(const char* text, const char* caption, uint32_t flags)
{
    Boxes().push_back({text, caption, flags});
}

intptr_t TestWindowProc(PlatWindow*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

constexpr const char* CLASS_NAME = "InputTestClass";

}  // namespace

std::vector<Box>& Boxes()
{
    // A function-local static, so captures outlive a single call. SetUp clears it so each test
    // sees only its own boxes.
    static std::vector<Box> boxes;
    return boxes;
}

Box Warning(const char* text)
{
    // Only the text varies; tests compare whole boxes against these.
    return {text, "警告！", MB_OK | MB_ICONWARNING};
}

void InputDeviceTest::SetUp()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    PlatClearFaults();
    Boxes().clear();
    PlatSetMessageBoxHook(CaptureBox);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Virtual devices come after any real ones, so indices 0 and 1 would not be the test's pads.
    if (SDL_NumJoysticks() != 0)
        GTEST_SKIP() << "a real controller is attached; the virtual ones would not be the first";
    PlatRegisterClass({CLASS_NAME, TestWindowProc});
    window_ = PlatCreateWindow(CLASS_NAME, "input test", 640, 480);
    ASSERT_NE(window_, nullptr);
    // The device states are globals, so each test zeroes them rather than inherit a prior test's
    // frame.
    std::memset(g_keyState, 0, sizeof(g_keyState));
    std::memset(g_keyStatePrev, 0, sizeof(g_keyStatePrev));
    g_mouseState = g_mouseStatePrev = {};
    for (int slot = 0; slot < PAD_SLOTS; ++slot)
        g_padState[slot] = g_padStatePrev[slot] = {};
}

void InputDeviceTest::TearDown()
{
    ReleaseInput();
    for (SDL_Joystick* handle : handles_)
        SDL_JoystickClose(handle);
    // Each detach shifts the remaining devices down, so index 0 is detached until none is left.
    while (SDL_NumJoysticks() > 0)
        SDL_JoystickDetachVirtual(0);
    PlatDestroyWindow(window_);
    PlatUnregisterClass(CLASS_NAME);
    PlatSetMessageBoxHook(nullptr);
    PlatClearFaults();
    SDL_Quit();
}

int InputDeviceTest::AttachPad()
{
    // Six axes, fifteen buttons and no hats; returns the new device index, or -1 on failure.
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
}

int InputDeviceTest::AttachRawJoystick()
{
    // Three axes, six buttons and one hat.
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 6, 1);
}

SDL_Joystick* InputDeviceTest::Handle(int deviceIndex)
{
    SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
    EXPECT_NE(handle, nullptr) << SDL_GetError();
    // Kept so TearDown closes every handle, even when the open failed and it is null.
    handles_.push_back(handle);
    return handle;
}

void InputDeviceTest::Frame()
{
    SDL_PumpEvents();
    UpdateInput();
}

bool InputDeviceTest::AllZero(const DIJOYSTATE& state)
{
    // Value-initialised once; memcmp then checks every byte of the state.
    static const DIJOYSTATE zero{};
    return std::memcmp(&state, &zero, sizeof(state)) == 0;
}
