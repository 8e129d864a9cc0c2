// The keyboard and the mouse through InitInput and UpdateInput: on the
// offscreen window they never have the focus; without devices nothing is read.
#include "input_device_fixture.h"

namespace {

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

}  // namespace
