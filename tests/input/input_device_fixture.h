// The input devices' test fixture: an offscreen window (which never has the
// input focus, so keyboard and mouse reads fail there), virtual joysticks as
// gamepads, the fault seam cleared and every message box captured.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/input/input_devices.h"
#include "platform/video/window.h"
#include "system/fault.h"

struct Box {
    std::string text;
    std::string caption;
    uint32_t flags;
    bool operator==(const Box&) const = default;
};

// The message boxes shown since the test began.
std::vector<Box>& Boxes();
Box Warning(const char* text);

class InputDeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A virtual gamepad with SDL's game-controller mapping (button 0 = south).
    int AttachPad();
    // A virtual joystick without a mapping: its own numbering is kept.
    int AttachRawJoystick();
    // The test's own handle to a virtual device, to move its sticks and buttons.
    SDL_Joystick* Handle(int deviceIndex);
    // One frame: the message loop pumps SDL's events, then the game polls.
    static void Frame();
    static bool AllZero(const DIJOYSTATE& state);

    PlatWindow* window_ = nullptr;
    std::vector<SDL_Joystick*> handles_;
};
