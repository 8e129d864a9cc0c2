#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/game.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "platform/video/window.h"
#include "sound/sound.h"
#include "system/clock.h"

namespace {

constexpr const char* APP_CLASS = "AppClass";
constexpr const char* APP_TITLE = "VOLTARINK";
constexpr const char* APP_ICON = "voltarink.png";

// Start-up up to the shown window; false when graphics cannot start, in which
// case nothing else has been started and the window was never shown.
bool StartUp(PlatWindow** window, const AppSettings& settings)
{
    PlatRegisterClass(PlatWindowClass{APP_CLASS, WndProc});
    *window = PlatCreateWindow(APP_CLASS, APP_TITLE, BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT);
    if (settings.fullscreen)
        PlatSetFullscreen(*window, true);  // before it shows, so it opens at the screen's size
    PlatSetWindowIcon(*window, APP_ICON);  // from the start folder; without it, no icon
    if (InitGraphics(*window, true) < 0)
        return false;
    InitInput(nullptr, *window);
    InitSound(*window);  // sound files resolve against the start folder
    InitGame(*window);   // runs the toolkit, then enters the game's folder
    return true;
}

// Frame start times for the pacing benchmark, written out at the end when
// VOLTARINK_FRAME_LOG names a file. Reserved up front: a frame must not allocate.
class FrameLog {
public:
    FrameLog() : path_(std::getenv("VOLTARINK_FRAME_LOG"))
    {
        if (path_)
            times_.reserve(1 << 20);
    }
    ~FrameLog()
    {
        if (!path_)
            return;
        if (FILE* file = std::fopen(path_, "w")) {
            for (uint32_t time : times_)
                std::fprintf(file, "%u\n", time);
            std::fclose(file);
        }
    }
    void Record(uint32_t time)
    {
        if (path_ && times_.size() < times_.capacity())
            times_.push_back(time);
    }

private:
    const char* path_;
    std::vector<uint32_t> times_;
};

int RunFrameLoop()
{
    FrameLog frameLog;
    uint32_t lastFrame = PlatTime();
    PlatMessage msg;
    for (;;) {
        // The window's messages are taken once a frame, just before it: each
        // look at the display's connection costs system calls, and the game
        // reads its input once a frame anyway. A message the game posts
        // itself (the quit) is taken at once.
        uint32_t now = PlatTime();
        if (!FrameDue(now, lastFrame) && !PlatMessagePosted()) {
            PlatWaitMessage(FRAME_INTERVAL_MS - (now - lastFrame));
            continue;
        }
        while (PlatPeekMessage(&msg)) {
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
            PlatDispatchMessage(msg);
        }
        if (!FrameDue(now, lastFrame))
            continue;
        lastFrame = now;
        frameLog.Record(now);
        UpdateGame();
        DrawGame();
    }
}

void ShutDown()
{
    ReleaseGame();
    PlatUnregisterClass(APP_CLASS);
    ReleaseGraphics();
    ReleaseInput();
    ReleaseSound();
}

}  // namespace

intptr_t WndProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_DESTROY:
        PlatPostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            PlatDestroyWindow(window);
        return 0;
    case WM_MOUSEMOVE:
        g_cursorPos.x = static_cast<int32_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
        g_cursorPos.y = static_cast<int32_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
        return 0;
    default:
        return PlatDefWindowProc(window, message, wParam, lParam);
    }
}

int AppMain(const AppSettings& settings)
{
    PlatWindow* window = nullptr;
    if (!StartUp(&window, settings)) {
        // No window was ever shown; a line on standard error says why.
        std::fprintf(stderr, "voltarink: graphics cannot start: %s\n", PlatLastError());
        PlatShutdown();
        return -1;
    }
    PlatShowWindow(window);
    int exitCode = RunFrameLoop();
    ShutDown();
    PlatShutdown();
    return exitCode;
}
