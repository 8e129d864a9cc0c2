/*
 * Implements the frame fixture: one offscreen window and graphics device for the whole test
 * program, created in SetUpTestSuite before any SetUp, which asserts the device exists. Each test
 * moves into its own temporary folder holding an empty img/ for the game's relative image paths,
 * starts from reset game state with a static text buffer and empty texture slots, and is undone in
 * TearDown. Frames are read back from the back buffer into 640x480 pixel vectors and inspected by
 * region. The PNG writers go through SDL surfaces and SDL_image, so fixtures are real files the
 * game's loader must decode.
 */
#include "frame_fixture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "graphics/quad.h"
#include "platform/video/render.h"
#include "platform/video/window.h"

// Shared by every test in the program; destroyed only in TearDownTestSuite.
PlatWindow* FrameTest::window_ = nullptr;
// Handed to g_textBuffer in each SetUp and taken away again in TearDown.
char FrameTest::textBuffer_[512];

namespace {

intptr_t TestWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// 640*480 pixels, zeroed until a read-back fills them through data().
Frame::Frame() : pixels_(640 * 480, 0) {}

int Frame::Count(Region r, uint32_t rgb) const
{
    int count = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            count += at(x, y) == (rgb & RGB_MASK);
    return count;
}


int Frame::CountIf(Region r, bool (*match)(uint32_t rgb)) const
{
    int count = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            count += match(at(x, y));
    return count;
}

bool WriteFixturePng(const std::string& path, int width, int height,
                     const std::function<uint32_t(int, int)>& argb)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    for (int y = 0; y < height; ++y) {
        // Rows are addressed through the pitch because a surface row may be longer than width * 4
        // bytes.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < width; ++x)
            row[x] = argb(x, y);
    }
    // IMG_SavePNG returns 0 on success.
    bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

bool WriteSolidPng(const std::string& path, int width, int height, uint32_t argb)
{
    return WriteFixturePng(path, width, height, [argb](int, int) { return argb; });
}

void FrameTest::SetUpTestSuite()
{
    // Before the first window: no display is needed, and the renderer is the same everywhere.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    PlatRegisterClass(PlatWindowClass{"GraphicsTest", TestWindowProc});
    window_ = PlatCreateWindow("GraphicsTest", "VOLTARINK", 640, 480);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(InitGraphics(window_, true), S_OK);
}

void FrameTest::TearDownTestSuite()
{
    ReleaseGraphics();
    if (window_)
        PlatDestroyWindow(window_);
    window_ = nullptr;
    PlatUnregisterClass("GraphicsTest");
}

void FrameTest::SetUp()
{
    // SetUpTestSuite must have produced the device; without it no test can draw.
    ASSERT_NE(g_d3dDevice, nullptr);
    previousDir_ = std::filesystem::current_path().string();
    // The test's temporary folder becomes the working folder, so relative image paths such as
    // img/... resolve there.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    std::filesystem::create_directory("img");
    ResetGameState();
    g_textBuffer = textBuffer_;
    ClearTextureSlots();
}

void FrameTest::TearDown()
{
    ReleaseTextureSlots();
    g_textBuffer = nullptr;
    // Closes any scene a test left open, so the next test's first scene can begin.
    PlatEndScene(g_d3dDevice);
    ASSERT_EQ(chdir(previousDir_.c_str()), 0);
}

// The fixture clears and brackets the drawing itself; a failed begin fails the test but still
// reads back the cleared frame.
Frame FrameTest::DrawInScene(uint32_t clear, const std::function<void()>& draw)
{
    PlatDeviceClear(g_d3dDevice, clear);
    EXPECT_TRUE(PlatBeginScene(g_d3dDevice));
    draw();
    PlatEndScene(g_d3dDevice);
    Frame frame;
    EXPECT_TRUE(PlatReadBackBuffer(g_d3dDevice, frame.data()));
    return frame;
}

Frame FrameTest::DrawGameFrame()
{
    // No scene is opened here; DrawGame is read back as it leaves the device.
    DrawGame();
    Frame frame;
    EXPECT_TRUE(PlatReadBackBuffer(g_d3dDevice, frame.data()));
    return frame;
}

void FrameTest::WriteGameImages(uint32_t ground, uint32_t bar, uint32_t gate)
{
    // The paths the game loads its three images from, relative to the working folder.
    ASSERT_TRUE(WriteSolidPng("img/red_and_blue_ground.png", 640, 384, ground));
    ASSERT_TRUE(WriteSolidPng("img/hockey_bar.png", 640, 24, bar));
    ASSERT_TRUE(WriteSolidPng("img/cheen.png", 32, 263, gate));
}
