// The game's shell: the window, its procedure, start-up, the frame loop and shut-down.
#pragma once

#include <cstdint>

struct PlatWindow;

constexpr uint32_t FRAME_INTERVAL_MS = 16;

// True when a frame may run: FRAME_INTERVAL_MS or more since the last frame
// began, in wrapping 32-bit milliseconds.
constexpr bool FrameDue(uint32_t now, uint32_t lastFrame)
{
    return static_cast<uint32_t>(now - lastFrame) >= FRAME_INTERVAL_MS;
}

intptr_t WndProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// How the command line asks the game to run; the defaults are the designed game.
struct AppSettings {
    bool fullscreen = false;  // the picture scaled to the screen, in its proportions
};

// Runs the game from start to end; the process's exit code.
int AppMain(const AppSettings& settings = {});
