/*
 * Starts the game in this process for the soak run: the constructor selects SDL's offscreen video
 * and software renderer, copies the run-time tree, moves into it, registers a window class, opens
 * a window and runs InitGame. started_ becomes true only when each step succeeds, and the
 * destructor tears everything down in reverse order.
 */
#include "soak_game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "game/game.h"
#include "graphics/graphics.h"
#include "platform/video/window.h"
#include "xvfb.h"

namespace {

// Every message goes straight to the default handler, so the window does nothing of its own.
intptr_t SoakWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

}  // namespace

SoakGame::SoakGame()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    startFolder_ = CopyRuntimeTree(tree_.path());
    // Any early return leaves started_ false, which the soak test asserts before it plays a frame.
    if (chdir(startFolder_.c_str()) != 0)
        return;
    PlatRegisterClass(PlatWindowClass{"SoakClass", SoakWindowProc});
    window_ = PlatCreateWindow("SoakClass", "VOLTARINK", BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT);
    if (!window_ || InitGraphics(window_, true) != S_OK)
        return;
    InitGame(window_);
    started_ = true;
}

SoakGame::~SoakGame()
{
    ReleaseGame();
    ReleaseGraphics();
    if (window_)
        PlatDestroyWindow(window_);
    PlatUnregisterClass("SoakClass");
    PlatShutdown();
    // Out of the game's image folder, which the next test may remove; "/"
    // is always there.
    EXPECT_EQ(chdir("/"), 0);
}
