// Failures of the input set-up steps through the fault seam: each has its own
// warning, and start-up goes on without the device.
#include "input_device_fixture.h"

namespace {

// ---- failures of the set-up steps ------------------------------------------

struct FaultCase {
    // Printed after every failed expectation so a failure names its case.
    const char* why;
    // Switched on before pads attach and InitInput runs; several at once check the order of the
    // warnings.
    std::vector<PlatFault> faults;
    // Virtual pads attached before start-up; the same pads get their axis pushed after it.
    int padsAttached;
    // The exact warning texts expected, in order; empty means no box at all.
    std::vector<const char*> messages;
    bool keyboard;  // a keyboard device is held afterwards
    bool mouse;
    // How many of the two pad slots hold a device after start-up, from 0 to 2.
    int padsHeld;
};

// The fixture supplies AttachPad, Frame, Boxes and window_; the parameter supplies the case.
class InputFaultTest : public InputDeviceTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(InputFaultTest, EachFailureHasItsOwnWarningAndStartUpGoesOn)
{
    const FaultCase& c = GetParam();
    for (PlatFault fault : c.faults)
        PlatSetFault(fault, true);
    for (int i = 0; i < c.padsAttached; ++i)
        AttachPad();
    // Start-up must not abort on any fault; the checks below inspect what it left.
    InitInput(nullptr, window_);
    std::vector<Box> expected;
    for (const char* text : c.messages)
        expected.push_back(Warning(text));
    // The whole list is compared, so an extra, missing or reordered warning fails.
    EXPECT_EQ(Boxes(), expected) << c.why;
    EXPECT_EQ(g_keyboard != nullptr, c.keyboard) << c.why;
    EXPECT_EQ(g_mouse != nullptr, c.mouse) << c.why;
    // Each comparison is a bool counted as 0 or 1, so the sum is the number of occupied slots.
    EXPECT_EQ((g_pad[0] != nullptr) + (g_pad[1] != nullptr), c.padsHeld) << c.why;
    // Every frame goes on without a crash, and devices that were not fully
    // set up never deliver anything.
    for (int i = 0; i < c.padsAttached; ++i)
        SDL_JoystickSetVirtualAxis(Handle(i), 0, 32767);
    // Frames run after each pad's axis was pushed to its maximum, so a pad that delivered input
    // would leave a nonzero state.
    for (int i = 0; i < 3; ++i)
        Frame();
    // Holds even in the pad format and cooperative cases, where both slots are occupied but the
    // devices were not fully set up.
    EXPECT_TRUE(AllZero(g_padState[0])) << c.why;
    EXPECT_TRUE(AllZero(g_padState[1])) << c.why;
    // Frames may add no boxes: every warning belongs to start-up.
    EXPECT_EQ(Boxes().size(), expected.size()) << c.why << ": nothing is shown after start-up";
}

// The input-system case shows one failure costing all three devices with three warnings. The last
// case lists its faults in reverse, yet expects keyboard, mouse, then pad warnings.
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

}  // namespace
