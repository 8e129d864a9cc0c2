// Shared between the platform layer's own files only.
#pragma once

#include <SDL.h>

struct PlatWindow;

SDL_Window* PlatSdlWindow(PlatWindow* window);
// True when the current video driver shows windows to a person: a real
// display, not the offscreen or dummy driver, even when those were asked for.
bool PlatDisplayIsVisible();
// The icon the game window was given (PlatSetWindowIcon), or null.
SDL_Surface* PlatAppIcon();
// Hides a window for good and destroys it at PlatShutdown: destroying it now
// could race an X event another thread of SDL's still sends it.
void PlatRetireSdlWindow(SDL_Window* window);
// The window's client size in pixels (for mapping mouse positions).
void PlatClientSize(PlatWindow* window, int* width, int* height);
// Where the back buffer's picture lies in the client area: all of it in a
// window (stretched), or the largest centred area of the back buffer's
// proportions in full screen, with black around it.
struct PlatLayout {
    int x, y, w, h;
    bool keepsAspect;
};
PlatLayout PlatPictureLayout(SDL_Window* window, int clientWidth, int clientHeight, int backWidth, int backHeight);
// Starts an SDL subsystem once; false when it cannot start.
bool PlatInitSubsystem(Uint32 flags);

// True once after the window was exposed or resized: its picture must be
// presented again even when the frame did not change. Reading it clears it.
bool PlatWindowNeedsRedraw();
