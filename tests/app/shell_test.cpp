// The shell's window procedure, frame gate and graphics start-up, on SDL's
// offscreen video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "system/fault.h"
#include "platform/video/font.h"
#include "platform/video/render.h"
#include "platform/video/window.h"

namespace {

// Collects the font file paths fc-list reports as covering Japanese, one per line; the result is
// empty when nothing is listed.
std::string JapaneseFontFiles()
{
    std::string files;
    if (FILE* list = popen("fc-list :lang=ja file", "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, list))
            files += buffer;
        pclose(list);
    }
    return files;
}

class ShellTest : public testing::Test {
protected:
    // The driver variables are set before any window exists so SDL picks the offscreen video
    // driver and the software renderer; the class is registered once for the whole suite.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        PlatRegisterClass(PlatWindowClass{"AppClass", WndProc});
    }

    void SetUp() override
    {
        PlatClearFaults();
        window_ = PlatCreateWindow("AppClass", "VOLTARINK", 640, 480);
        ASSERT_NE(window_, nullptr);
        // Each test starts from the origin, since the mouse test checks the stored position before
        // sending any move.
        g_cursorPos = {0, 0};
    }

    void TearDown() override
    {
        // Graphics go before the window they were made on, and draining afterwards leaves no
        // message queued for the next test.
        ReleaseGraphics();
        PlatClearFaults();
        if (window_)
            PlatDestroyWindow(window_);
        DrainMessages();
    }

    static int DrainMessages()
    {
        PlatMessage msg;
        // -100 marks that no WM_QUIT was seen; a later quit overwrites an earlier one.
        int quitCode = -100;
        while (PlatPeekMessage(&msg)) {
            if (msg.message == WM_QUIT)
                quitCode = static_cast<int>(msg.wParam);
        }
        return quitCode;
    }

    PlatWindow* window_ = nullptr;
};

TEST(FrameGate, SixteenMillisecondsInWrappingArithmetic)
{
    struct Case {
        uint32_t now, last;
        bool due;
    } cases[] = {
        {100, 100, false},
        {115, 100, false},
        {116, 100, true},
        {5000, 100, true},
        {4, 0xFFFFFFF5u, false},   // 15 ms across the wrap
        {5, 0xFFFFFFF5u, true},    // 16 ms across the wrap
        {0, 0xFFFFFFF0u, true},
    };
    // FrameDue compares now - last in uint32_t arithmetic against 16: 5 - 0xFFFFFFF5 wraps to 16,
    // so the frame is due, while 4 gives 15, so it is not.
    for (const Case& c : cases)
        EXPECT_EQ(FrameDue(c.now, c.last), c.due) << c.now << " - " << c.last;
}

TEST_F(ShellTest, MouseMoveStoresBothUnsignedHalves)
{
    EXPECT_EQ(g_cursorPos.x, 0);
    EXPECT_EQ(g_cursorPos.y, 0);
    // The position packs y in the high 16 bits and x in the low ones: (300 << 16) | 120 gives x
    // 120 and y 300.
    WndProc(window_, WM_MOUSEMOVE, 0, (300 << 16) | 120);
    EXPECT_EQ(g_cursorPos.x, 120);
    EXPECT_EQ(g_cursorPos.y, 300);
    // Halves that would be negative as signed 16-bit values stay positive.
    WndProc(window_, WM_MOUSEMOVE, 0, static_cast<intptr_t>(0xFFFF8000u));
    EXPECT_EQ(g_cursorPos.x, 0x8000);
    EXPECT_EQ(g_cursorPos.y, 0xFFFF);
}

TEST_F(ShellTest, OnlyEscapeEndsTheProgram)
{
    // Letters, Enter (13) and Space (32) leave the queue without a quit message.
    for (uintptr_t key : {uintptr_t{'A'}, uintptr_t{13}, uintptr_t{32}}) {
        EXPECT_EQ(WndProc(window_, WM_KEYDOWN, key, 0), 0);
        EXPECT_EQ(DrainMessages(), -100) << "key " << key;
    }
    EXPECT_EQ(WndProc(window_, WM_KEYDOWN, VK_ESCAPE, 0), 0);
    window_ = nullptr;  // destroyed by the window procedure
    EXPECT_EQ(DrainMessages(), 0);
}

TEST_F(ShellTest, CloseLeadsToQuitWithCodeZero)
{
    // Dispatching WM_CLOSE ends with a quit message carrying 0; window_ is cleared so TearDown
    // does not destroy the window a second time.
    PlatDispatchMessage(PlatMessage{window_, WM_CLOSE, 0, 0});
    window_ = nullptr;
    EXPECT_EQ(DrainMessages(), 0);
}

TEST_F(ShellTest, GraphicsFallsBackToTheNextDevice)
{
    // The device is tried hardware, second hardware, then software, so only all three device
    // faults fail it; the object and display-mode faults fail the start on their own.
    struct Case {
        const char* name;
        std::initializer_list<PlatFault> faults;
        int32_t result;
    } cases[] = {
        {"all devices", {}, S_OK},
        {"no first device", {PlatFault::DeviceHardware}, S_OK},
        {"software only", {PlatFault::DeviceHardware, PlatFault::DeviceHardwareSecond}, S_OK},
        {"no device", {PlatFault::DeviceHardware, PlatFault::DeviceHardwareSecond, PlatFault::DeviceSoftware}, E_FAIL},
        {"no graphics object", {PlatFault::GraphicsObject}, E_FAIL},
        {"no display mode", {PlatFault::DisplayMode}, E_FAIL},
    };
    for (const Case& c : cases) {
        PlatClearFaults();
        for (PlatFault fault : c.faults)
            PlatSetFault(fault, true);
        EXPECT_EQ(InitGraphics(window_, true), c.result) << c.name;
        // A device exists exactly when the start reports S_OK, and ReleaseGraphics clears it
        // before the next case.
        EXPECT_EQ(g_d3dDevice != nullptr, c.result == S_OK) << c.name;
        ReleaseGraphics();
    }
    PlatClearFaults();
    PlatSetFault(PlatFault::DeviceHardware, true);
    PlatSetFault(PlatFault::DeviceHardwareSecond, true);
    // With both hardware devices faulted, the device that remains is the software renderer.
    ASSERT_EQ(InitGraphics(window_, true), S_OK);
    EXPECT_STREQ(PlatDeviceRendererName(g_d3dDevice), "software");
}

TEST_F(ShellTest, FontsAreMadeByFaceAndAFailedFontStaysEmpty)
{
    ASSERT_EQ(InitGraphics(window_, true), S_OK);
    // None of the three faces is installed here: each falls back to a face
    // that covers Japanese and the full-width marks.
    std::string japaneseFonts = JapaneseFontFiles();
    ASSERT_FALSE(japaneseFonts.empty());
    for (PlatFont* font : {g_fontGothic, g_fontTitle, g_fontLarge, g_fontMedium, g_fontSmall}) {
        ASSERT_NE(font, nullptr);
        // Each font's file must appear among the fc-list paths, showing the fallback chose a face
        // that covers Japanese.
        EXPECT_NE(japaneseFonts.find(PlatFontFile(font)), std::string::npos) << PlatFontFile(font);
    }
    ReleaseGraphics();

    // With fonts faulted, the start still succeeds but every font pointer stays null.
    PlatSetFault(PlatFault::Font, true);
    ASSERT_EQ(InitGraphics(window_, true), S_OK);  // a font failure does not fail the start
    for (PlatFont* font : {g_fontGothic, g_fontTitle, g_fontLarge, g_fontMedium, g_fontSmall})
        EXPECT_EQ(font, nullptr);
}

// Presenting costs most of a frame, so a frame that draws exactly what the
// window already shows is not presented again, unless the window was exposed.
TEST_F(ShellTest, PresentSkipsOnlyAFrameTheWindowAlreadyShows)
{
    ASSERT_EQ(InitGraphics(window_, true), S_OK);
    auto frame = [](const char* text, uint32_t clear) {
        PlatDeviceClear(g_d3dDevice, clear);
        PlatBeginScene(g_d3dDevice);
        PlatDrawText(g_fontMedium, text, 10, 10, 640, 480, 0xFFFFFFFF);
        PlatEndScene(g_d3dDevice);
        PlatPresent(g_d3dDevice);
        return PlatPresentCount(g_d3dDevice);
    };
    // The same text and clear colour leave the count at 1; a new text (2) or a new clear colour
    // (3) each present again.
    EXPECT_EQ(frame("VS CPU", 0x003C187E), 1u);
    EXPECT_EQ(frame("VS CPU", 0x003C187E), 1u);
    EXPECT_EQ(frame("VS 2P", 0x003C187E), 2u);
    EXPECT_EQ(frame("VS 2P", 0x003C7C1A), 3u);
    EXPECT_EQ(frame("VS 2P", 0x003C7C1A), 3u);

    // An expose event, pumped through DrainMessages, makes the next identical frame present once
    // (4), and the one after is skipped again.
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&exposed);
    DrainMessages();
    EXPECT_EQ(frame("VS 2P", 0x003C7C1A), 4u);
    EXPECT_EQ(frame("VS 2P", 0x003C7C1A), 4u);
}

TEST_F(ShellTest, ReleaseIsSafeAfterPartialStartAndTwice)
{
    // The display-mode fault fails the start after the graphics object was made, so release must
    // cope with a half-built state.
    PlatSetFault(PlatFault::DisplayMode, true);
    EXPECT_EQ(InitGraphics(window_, true), E_FAIL);
    EXPECT_NE(g_d3d, nullptr);  // made before the failure, released below
    ReleaseGraphics();
    EXPECT_EQ(g_d3d, nullptr);
    // A second release on already-cleared globals must leave everything null without failing.
    ReleaseGraphics();
    EXPECT_EQ(g_d3dDevice, nullptr);
    EXPECT_EQ(g_fontMedium, nullptr);
}

}  // namespace
