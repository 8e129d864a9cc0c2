// The game window and its message queue.
//
// A small stand-in for the desktop's window manager: a window class names a
// window procedure; messages are taken from the queue one at a time and
// dispatched to it.
#pragma once

#include <cstdint>

struct PlatWindow;

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;

constexpr uintptr_t VK_ESCAPE = 27;

using PlatWindowProc = intptr_t (*)(PlatWindow* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

struct PlatWindowClass {
    const char* className;
    PlatWindowProc windowProc;
};

struct PlatMessage {
    PlatWindow* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

bool PlatRegisterClass(const PlatWindowClass& windowClass);
bool PlatUnregisterClass(const char* className);

// Creates a hidden, resizable window whose client area is clientWidth x
// clientHeight. Fails (null) when there is no display to show it on: a window
// that nobody can see is a failed start. The offscreen and dummy video drivers
// count as a display only when SDL_VIDEODRIVER names them.
PlatWindow* PlatCreateWindow(const char* className, const char* title, int clientWidth,
                             int clientHeight);
// Gives the window the PNG image in pngFile as its icon, for task bars and
// window switchers; false (and no icon) when the file is missing, not a sound
// PNG within the image limits, or the window system takes no icon.
bool PlatSetWindowIcon(PlatWindow* window, const char* pngFile);
void PlatShowWindow(PlatWindow* window);
// Full screen on the desktop's own mode: the picture keeps its proportions,
// scaled as large as it fits and centred on black. Call before showing.
bool PlatSetFullscreen(PlatWindow* window, bool fullscreen);
// Sends WM_DESTROY to the window procedure, then hides the window for good;
// its last resources go with PlatShutdown, after the render device.
bool PlatDestroyWindow(PlatWindow* window);

// Takes the next message without waiting; false when the queue is empty.
bool PlatPeekMessage(PlatMessage* message);
// Whether a message posted by the program itself (PlatPostQuitMessage) waits.
bool PlatMessagePosted();
intptr_t PlatDispatchMessage(const PlatMessage& message);
void PlatPostQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window; everything else is ignored.
intptr_t PlatDefWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Sleeps until PlatTime() (system/clock.h) reaches its present value +
// timeoutMs (at most a frame's 16 ms), unless a posted message waits: one
// wake per frame. Messages that come meanwhile are taken afterwards.
void PlatWaitMessage(uint32_t timeoutMs);

// What the platform library last reported going wrong, for diagnostics; a
// window that cannot be made leaves plain words here for the user.
const char* PlatLastError();
// Replaces it, for a failure the layer's caller explains better.
void PlatSetLastError(const char* words);

// Ends the platform library; call last.
void PlatShutdown();
