// The gamepads end to end: InitInput, UpdateInput and ReleaseInput over SDL,
// with virtual joysticks as gamepads: slots, axes and buttons, pads pulled out
// and plugged in, the enumeration, and a pad whose set-up failed.
#include "input_device_fixture.h"

namespace {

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
