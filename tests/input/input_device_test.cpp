// The input devices end to end: InitInput, UpdateInput and ReleaseInput over
// SDL, with virtual joysticks as gamepads on an offscreen window (which never
// has the input focus, so keyboard and mouse reads fail there), and the fault
// seam for every set-up step that can fail.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/input.h"
#include "system/fault.h"
#include "platform/input/input_devices.h"
#include "platform/video/message_box.h"
#include "platform/video/window.h"

namespace {

struct Box {
    std::string text;
    std::string caption;
    uint32_t flags;
    bool operator==(const Box&) const = default;
};

std::vector<Box>& Boxes()
{
    static std::vector<Box> boxes;
    return boxes;
}

void CaptureBox(const char* text, const char* caption, uint32_t flags)
{
    Boxes().push_back({text, caption, flags});
}

Box Warning(const char* text)
{
    return {text, "警告！", MB_OK | MB_ICONWARNING};
}

intptr_t TestWindowProc(PlatWindow*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

constexpr const char* CLASS_NAME = "InputTestClass";

class InputDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        PlatClearFaults();
        Boxes().clear();
        PlatSetMessageBoxHook(CaptureBox);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0)
            GTEST_SKIP() << "a real controller is attached; the virtual ones would not be the first";
        PlatRegisterClass({CLASS_NAME, TestWindowProc});
        window_ = PlatCreateWindow(CLASS_NAME, "input test", 640, 480);
        ASSERT_NE(window_, nullptr);
        std::memset(g_keyState, 0, sizeof(g_keyState));
        std::memset(g_keyStatePrev, 0, sizeof(g_keyStatePrev));
        g_mouseState = g_mouseStatePrev = {};
        for (int slot = 0; slot < PAD_SLOTS; ++slot)
            g_padState[slot] = g_padStatePrev[slot] = {};
    }

    void TearDown() override
    {
        ReleaseInput();
        for (SDL_Joystick* handle : handles_)
            SDL_JoystickClose(handle);
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        PlatDestroyWindow(window_);
        PlatUnregisterClass(CLASS_NAME);
        PlatSetMessageBoxHook(nullptr);
        PlatClearFaults();
        SDL_Quit();
    }

    // A virtual gamepad with SDL's game-controller mapping (button 0 = south).
    int AttachPad()
    {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    }

    // A virtual joystick without a mapping: its own numbering is kept.
    int AttachRawJoystick()
    {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 6, 1);
    }

    // The test's own handle to a virtual device, to move its sticks and buttons.
    SDL_Joystick* Handle(int deviceIndex)
    {
        SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        handles_.push_back(handle);
        return handle;
    }

    // One frame: the message loop pumps SDL's events, then the game polls.
    static void Frame()
    {
        SDL_PumpEvents();
        UpdateInput();
    }

    static bool AllZero(const DIJOYSTATE& state)
    {
        static const DIJOYSTATE zero{};
        return std::memcmp(&state, &zero, sizeof(state)) == 0;
    }

    PlatWindow* window_ = nullptr;
    std::vector<SDL_Joystick*> handles_;
};

TEST_F(InputDeviceTest, NoControllerLeavesBothSlotsEmptyAndSaysNothing)
{
    EXPECT_GE(InitInput(nullptr, window_), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_NE(g_keyboard, nullptr);
    EXPECT_NE(g_mouse, nullptr);
    EXPECT_EQ(g_pad[0], nullptr);
    EXPECT_EQ(g_pad[1], nullptr);
    EXPECT_EQ(g_padCount, 0);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(AllZero(g_padState[0]));
    EXPECT_TRUE(AllZero(g_padState[1]));
}

TEST_F(InputDeviceTest, ThreeAttachedTheFirstTwoAreUsedAndTheThirdIsNeverOpened)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AttachPad(), i);
    InitInput(nullptr, window_);
    EXPECT_EQ(g_padCount, 2);
    ASSERT_NE(g_pad[0], nullptr);
    ASSERT_NE(g_pad[1], nullptr);
    EXPECT_EQ(SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(2)), nullptr);
    SDL_JoystickSetVirtualAxis(Handle(0), 0, -32768);
    SDL_JoystickSetVirtualAxis(Handle(1), 0, 32767);
    SDL_JoystickSetVirtualButton(Handle(2), 0, 1);
    Frame();
    EXPECT_EQ(g_padState[0].lX, -256);
    EXPECT_EQ(g_padState[1].lX, 256);
    EXPECT_EQ(g_padState[0].rgbButtons[0], 0);
    EXPECT_EQ(g_padState[1].rgbButtons[0], 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(InputDeviceTest, StickAxesScaleToPlusMinus256)
{
    AttachPad();
    InitInput(nullptr, window_);
    SDL_Joystick* pad = Handle(0);
    struct {
        Sint16 raw;
        int32_t scaled;
    } cases[] = {{-32768, -256}, {32767, 256}, {0, 0}, {-16384, -128}, {16384, 128}, {-16385, -129}};
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(pad, 0, c.raw);
        SDL_JoystickSetVirtualAxis(pad, 1, c.raw);
        Frame();
        EXPECT_EQ(g_padState[0].lX, c.scaled) << c.raw;
        EXPECT_EQ(g_padState[0].lY, c.scaled) << c.raw;
    }
}

// The copy to the previous state comes first: a held button is down in both.
TEST_F(InputDeviceTest, MappedButtonsWithTheirPreviousFrame)
{
    AttachPad();
    InitInput(nullptr, window_);
    SDL_Joystick* pad = Handle(0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    EXPECT_EQ(g_padState[0].rgbButtons[0], 0x80) << "button 0 is the south face button";
    EXPECT_EQ(g_padStatePrev[0].rgbButtons[0], 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
    Frame();
    EXPECT_EQ(g_padState[0].rgbButtons[0], 0x80);
    EXPECT_EQ(g_padStatePrev[0].rgbButtons[0], 0x80);
    EXPECT_EQ(g_padState[0].rgbButtons[1], 0x80) << "button 1 is the east face button";
    EXPECT_EQ(g_padStatePrev[0].rgbButtons[1], 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    Frame();
    EXPECT_EQ(g_padState[0].rgbButtons[0], 0);
    EXPECT_EQ(g_padStatePrev[0].rgbButtons[0], 0x80);
}

TEST_F(InputDeviceTest, JoystickWithoutAMappingKeepsItsOwnNumbering)
{
    ASSERT_EQ(AttachRawJoystick(), 0);
    ASSERT_FALSE(SDL_IsGameController(0));
    InitInput(nullptr, window_);
    ASSERT_NE(g_pad[0], nullptr);
    SDL_Joystick* stick = Handle(0);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickSetVirtualButton(stick, 5, 1);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
    Frame();
    EXPECT_EQ(g_padState[0].lX, 0);
    EXPECT_EQ(g_padState[0].lY, -256);
    EXPECT_EQ(g_padState[0].rgbButtons[5], 0x80);
    EXPECT_EQ(g_padState[0].rgbButtons[0], 0);
    EXPECT_EQ(g_padState[0].rgdwPOV[0], 9000u);
}

// Nothing held: what a slot reads once its controller is gone.
bool Released(const DIJOYSTATE& state)
{
    for (uint8_t button : state.rgbButtons)
        if (button != 0)
            return false;
    return state.lX == 0 && state.lY == 0 && state.lZ == 0 && state.lRx == 0 && state.lRy == 0 &&
           state.lRz == 0 && state.rgdwPOV[0] == PLAT_POV_CENTRED;
}

// A pad pulled out while its stick and a button are held: from the next poll
// the slot reads as released, so no held button outlives the controller.
TEST_F(InputDeviceTest, PadPulledOutReadsAsReleasedFromTheNextPoll)
{
    struct Case {
        const char* name;
        bool mapped;
        int button;
    } cases[] = {
        {"mapped pad", true, SDL_CONTROLLER_BUTTON_A},
        {"raw joystick", false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.mapped ? AttachPad() : AttachRawJoystick(), 0) << c.name;
        InitInput(nullptr, window_);
        SDL_Joystick* pad = Handle(0);
        SDL_JoystickSetVirtualAxis(pad, 1, 32767);
        SDL_JoystickSetVirtualButton(pad, c.button, 1);
        Frame();
        ASSERT_EQ(g_padState[0].lY, 256) << c.name;
        ASSERT_EQ(g_padState[0].rgbButtons[0], 0x80) << c.name;
        SDL_JoystickDetachVirtual(0);
        Frame();
        EXPECT_TRUE(Released(g_padState[0])) << c.name;
        EXPECT_EQ(g_padStatePrev[0].rgbButtons[0], 0x80) << c.name << ": the frame before still had it";
        for (int i = 0; i < 5; ++i)
            Frame();
        EXPECT_TRUE(Released(g_padState[0])) << c.name;
        EXPECT_TRUE(Released(g_padStatePrev[0])) << c.name;
        EXPECT_TRUE(Boxes().empty()) << c.name;
        ReleaseInput();
        SDL_JoystickClose(pad);
        handles_.clear();
    }
}

// A slot whose controller was pulled out takes the one plugged in later, by
// the acquire that follows each failed read; the count of slots is unchanged.
TEST_F(InputDeviceTest, PadPluggedInLaterIsTakenIntoTheEmptiedSlot)
{
    AttachPad();
    InitInput(nullptr, window_);
    PlatInputDevice* slot = g_pad[0];
    Frame();
    SDL_JoystickDetachVirtual(0);
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_EQ(AttachRawJoystick(), 0);
    SDL_Joystick* next = Handle(0);
    SDL_JoystickSetVirtualAxis(next, 0, -32768);
    SDL_JoystickSetVirtualButton(next, 2, 1);
    Frame();  // the read fails; the acquire opens the new controller
    Frame();
    EXPECT_EQ(g_pad[0], slot);
    EXPECT_EQ(g_padCount, 1);
    EXPECT_EQ(g_pad[1], nullptr);
    EXPECT_EQ(g_padState[0].lX, -256) << "the slot's axis range is kept";
    EXPECT_EQ(g_padState[0].rgbButtons[2], 0x80);
    EXPECT_TRUE(Boxes().empty());
}

// With two slots filled and the first one's controller pulled out, a third
// controller goes to the first slot; the second keeps its own.
TEST_F(InputDeviceTest, EmptiedSlotNeverTakesTheOtherSlotsController)
{
    AttachPad();
    AttachPad();
    InitInput(nullptr, window_);
    ASSERT_EQ(g_padCount, 2);
    SDL_JoystickSetVirtualButton(Handle(1), 1, 1);
    Frame();
    SDL_JoystickDetachVirtual(0);  // the second is now device 0
    Frame();
    Frame();
    EXPECT_TRUE(Released(g_padState[0])) << "the other slot's controller was taken";
    EXPECT_EQ(g_padState[1].rgbButtons[1], 0x80);
    ASSERT_EQ(AttachPad(), 1);
    SDL_JoystickSetVirtualButton(Handle(1), 3, 1);
    Frame();
    Frame();
    EXPECT_EQ(g_padState[0].rgbButtons[3], 0x80);
    EXPECT_EQ(g_padState[0].rgbButtons[1], 0);
    EXPECT_EQ(g_padState[1].rgbButtons[1], 0x80);
    EXPECT_EQ(g_padState[1].rgbButtons[3], 0);
}

// A failed read is answered by one acquire attempt and no second read, so
// input comes back in the frame after an acquire succeeds.
TEST_F(InputDeviceTest, ReadingResumesTheFrameAfterAnAcquireSucceeds)
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");  // foreground only; never focused here
    AttachPad();
    InitInput(nullptr, window_);
    SDL_JoystickSetVirtualAxis(Handle(0), 0, 32767);
    Frame();
    EXPECT_EQ(g_padState[0].lX, 0) << "input for another window is not taken";
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    Frame();
    EXPECT_EQ(g_padState[0].lX, 0) << "the acquire came after this frame's failed read";
    Frame();
    EXPECT_EQ(g_padState[0].lX, 256);
}

// Keyboard and mouse are foreground devices: without the focus their reads
// fail and the state is left as it was, only copied to the previous frame.
TEST_F(InputDeviceTest, WithoutFocusKeyboardAndMouseStatesAreLeftAlone)
{
    InitInput(nullptr, window_);
    ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
    g_keyState[DIK_RETURN] = 0x80;
    g_mouseState.rgbButtons[1] = 0x80;
    g_mouseState.lX = 7;
    Frame();
    EXPECT_EQ(g_keyState[DIK_RETURN], 0x80);
    EXPECT_EQ(g_keyStatePrev[DIK_RETURN], 0x80);
    EXPECT_EQ(g_mouseState.lX, 7);
    EXPECT_EQ(g_mouseStatePrev.rgbButtons[1], 0x80);
    uint8_t keys[PLAT_KEY_COUNT] = {};
    EXPECT_FALSE(PlatReadKeyboard(g_keyboard, keys));
    EXPECT_FALSE(PlatAcquire(g_keyboard));
}

// Without the devices (no InitInput at all) the poll touches nothing, so a
// caller's arrays survive it.
TEST_F(InputDeviceTest, NoDevicesNoPoll)
{
    g_keyState[DIK_UP] = 0x80;
    g_padState[0].lX = 100;
    UpdateInput();
    EXPECT_EQ(g_keyState[DIK_UP], 0x80);
    EXPECT_EQ(g_keyStatePrev[DIK_UP], 0);
    EXPECT_EQ(g_padStatePrev[0].lX, 0);
}

TEST_F(InputDeviceTest, ReleaseEmptiesEveryHandleAndKeepsTheStates)
{
    AttachPad();
    AttachPad();
    InitInput(nullptr, window_);
    SDL_JoystickSetVirtualAxis(Handle(1), 0, -32768);
    Frame();
    ReleaseInput();
    EXPECT_EQ(g_directInput, nullptr);
    EXPECT_EQ(g_keyboard, nullptr);
    EXPECT_EQ(g_mouse, nullptr);
    EXPECT_EQ(g_pad[0], nullptr);
    EXPECT_EQ(g_pad[1], nullptr);
    EXPECT_EQ(g_padState[1].lX, -256);
    Frame();
    EXPECT_EQ(g_padState[1].lX, -256);
    ReleaseInput();  // twice is harmless
}

// The enumeration callback itself: a controller that cannot be opened is
// skipped and the next one takes its slot; the second opened one stops it.
TEST_F(InputDeviceTest, EnumerationSkipsWhatCannotBeOpenedAndStopsAtTwo)
{
    InitInput(nullptr, window_);
    ASSERT_EQ(g_padCount, 0);
    AttachPad();
    AttachPad();
    PlatPadInstance missing{7}, first{0}, second{1};
    EXPECT_EQ(EnumPadsCallback(&missing, nullptr), DIENUM_CONTINUE);
    EXPECT_EQ(g_padCount, 0);
    EXPECT_EQ(g_pad[0], nullptr);
    EXPECT_EQ(EnumPadsCallback(&first, nullptr), DIENUM_CONTINUE);
    EXPECT_EQ(g_padCount, 1);
    EXPECT_NE(g_pad[0], nullptr);
    EXPECT_EQ(EnumPadsCallback(&second, nullptr), DIENUM_STOP);
    EXPECT_EQ(g_padCount, 2);
    EXPECT_NE(g_pad[1], nullptr);
    EXPECT_EQ(EnumPadsCallback(&second, nullptr), DIENUM_STOP) << "no third slot";
}

// ---- failures of the set-up steps ------------------------------------------

struct FaultCase {
    const char* why;
    std::vector<PlatFault> faults;
    int padsAttached;
    std::vector<const char*> messages;
    bool keyboard;  // a keyboard device is held afterwards
    bool mouse;
    int padsHeld;
};

class InputFaultTest : public InputDeviceTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(InputFaultTest, EachFailureHasItsOwnWarningAndStartUpGoesOn)
{
    const FaultCase& c = GetParam();
    for (PlatFault fault : c.faults)
        PlatSetFault(fault, true);
    for (int i = 0; i < c.padsAttached; ++i)
        AttachPad();
    InitInput(nullptr, window_);
    std::vector<Box> expected;
    for (const char* text : c.messages)
        expected.push_back(Warning(text));
    EXPECT_EQ(Boxes(), expected) << c.why;
    EXPECT_EQ(g_keyboard != nullptr, c.keyboard) << c.why;
    EXPECT_EQ(g_mouse != nullptr, c.mouse) << c.why;
    EXPECT_EQ((g_pad[0] != nullptr) + (g_pad[1] != nullptr), c.padsHeld) << c.why;
    // Every frame goes on without a crash, and devices that were not fully
    // set up never deliver anything.
    for (int i = 0; i < c.padsAttached; ++i)
        SDL_JoystickSetVirtualAxis(Handle(i), 0, 32767);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(AllZero(g_padState[0])) << c.why;
    EXPECT_TRUE(AllZero(g_padState[1])) << c.why;
    EXPECT_EQ(Boxes().size(), expected.size()) << c.why << ": nothing is shown after start-up";
}

INSTANTIATE_TEST_SUITE_P(
    Input, InputFaultTest,
    testing::Values(
        FaultCase{"input system",
                  {PlatFault::InputObject},
                  1,
                  {"キーボードがねぇ！", "マウスがねぇ！", "ゲームパッド検索失敗！"},
                  false,
                  false,
                  0},
        FaultCase{"keyboard device", {PlatFault::KeyboardCreate}, 0, {"キーボードがねぇ！"}, false, true, 0},
        FaultCase{"keyboard format",
                  {PlatFault::KeyboardFormat},
                  0,
                  {"キーボードのデータフォーマットを設定できませんでした。"},
                  true,
                  true,
                  0},
        FaultCase{"keyboard cooperative level",
                  {PlatFault::KeyboardCooperative},
                  0,
                  {"キーボードの協調モードを設定できませんでした。"},
                  true,
                  true,
                  0},
        FaultCase{"mouse device", {PlatFault::MouseCreate}, 0, {"マウスがねぇ！"}, true, false, 0},
        FaultCase{"mouse format",
                  {PlatFault::MouseFormat},
                  0,
                  {"マウスのデータフォーマットを設定できませんでした。"},
                  true,
                  true,
                  0},
        FaultCase{"mouse cooperative level",
                  {PlatFault::MouseCooperative},
                  0,
                  {"マウスの協調モードを設定できませんでした。"},
                  true,
                  true,
                  0},
        FaultCase{"controller enumeration", {PlatFault::PadEnumerate}, 2, {"ゲームパッド検索失敗！"}, true, true, 0},
        FaultCase{"pad format: one warning, the second slot is left without set-up",
                  {PlatFault::PadFormat},
                  2,
                  {"ゲームパッドのデータフォーマットを設定できませんでした。"},
                  true,
                  true,
                  2},
        FaultCase{"pad cooperative level",
                  {PlatFault::PadCooperative},
                  2,
                  {"ゲームパッドの協調モードを設定できませんでした。"},
                  true,
                  true,
                  2},
        FaultCase{"pads that cannot be opened are skipped silently", {PlatFault::PadOpen}, 2, {}, true, true, 0},
        FaultCase{"pads that cannot report capabilities are skipped silently",
                  {PlatFault::PadCapabilities},
                  2,
                  {},
                  true,
                  true,
                  0},
        FaultCase{"one failure per device, in start-up order",
                  {PlatFault::PadEnumerate, PlatFault::MouseCooperative, PlatFault::KeyboardCreate},
                  1,
                  {"キーボードがねぇ！", "マウスの協調モードを設定できませんでした。", "ゲームパッド検索失敗！"},
                  false,
                  true,
                  0}));

// A pad whose set-up failed stays in its slot; its reads keep failing, each
// answered by one acquire attempt that cannot succeed either.
TEST_F(InputDeviceTest, PadWithoutDataFormatNeverDelivers)
{
    PlatSetFault(PlatFault::PadFormat, true);
    AttachPad();
    InitInput(nullptr, window_);
    PlatSetFault(PlatFault::PadFormat, false);
    ASSERT_NE(g_pad[0], nullptr);
    SDL_JoystickSetVirtualButton(Handle(0), 0, 1);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(AllZero(g_padState[0]));
    EXPECT_FALSE(PlatAcquire(g_pad[0]));
}

}  // namespace
