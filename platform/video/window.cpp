#include "platform/video/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/video/clipboard.h"
#include "platform/video/png_file.h"
#include "platform/video/window_internal.h"
#include "system/clock.h"

struct PlatWindow {
    SDL_Window* sdlWindow = nullptr;
    PlatWindowProc windowProc = nullptr;
    int logicalWidth = 640;
    int logicalHeight = 480;
};

namespace {

struct RegisteredClass {
    std::string name;
    PlatWindowProc windowProc;
};

std::vector<RegisteredClass> g_classes;
std::vector<SDL_Window*> g_retiredWindows;
// The game window's icon, kept for the layer's other windows (the warning box).
SDL_Surface* g_appIcon = nullptr;
constexpr uint32_t MESSAGE_WAIT_MAX_MS = 16;
// Ours is a few kilobytes; window systems want small icons.
constexpr size_t ICON_MAX_FILE_BYTES = 1 << 20;
bool g_windowNeedsRedraw = false;
std::deque<PlatMessage> g_posted;
PlatWindow* g_mainWindow = nullptr;

bool VideoDriverIsHeadless(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// SDL picks the offscreen driver by itself when there is no display; that is
// only a display when the caller asked for it by name.
bool HaveDisplay()
{
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    const char* current = SDL_GetCurrentVideoDriver();
    if (!current)
        return false;
    if (VideoDriverIsHeadless(current))
        return requested && std::strstr(requested, current) != nullptr;
    return true;
}

// Plain words for the user, as the platform's last error: SDL's own message
// here names whatever fallback driver it tried last.
void SayWhyNoDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool x11Named = x11 && *x11, waylandNamed = wayland && *wayland;
    if (!x11Named && !waylandNamed) {
        SDL_SetError("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return;
    }
    std::string named = x11Named ? std::string("DISPLAY=") + x11 : "";
    if (waylandNamed)
        named += std::string(named.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland;
    SDL_SetError("the display refused the connection or is not running (%.200s)", named.c_str());
}

uintptr_t VirtualKeyOf(SDL_Keycode key)
{
    if (key == SDLK_ESCAPE)
        return VK_ESCAPE;
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<uintptr_t>('A' + (key - SDLK_a));
    if (key >= 0 && key < 128)
        return static_cast<uintptr_t>(key);
    return static_cast<uintptr_t>(key & 0xFFFF);
}

// Client pixels to back-buffer pixels through the picture's place in the
// client area: stretched over all of it in a window, or scaled and centred
// in full screen, where a point on the black bars goes to the nearest edge.
intptr_t MouseLParam(PlatWindow* window, int x, int y)
{
    int width = 0, height = 0;
    PlatClientSize(window, &width, &height);
    PlatLayout picture = PlatPictureLayout(window->sdlWindow, width, height, window->logicalWidth,
                                           window->logicalHeight);
    if (picture.w > 0 && picture.h > 0) {
        x = static_cast<int>(static_cast<long long>(x - picture.x) * window->logicalWidth / picture.w);
        y = static_cast<int>(static_cast<long long>(y - picture.y) * window->logicalHeight / picture.h);
        if (picture.keepsAspect) {
            x = std::clamp(x, 0, window->logicalWidth - 1);
            y = std::clamp(y, 0, window->logicalHeight - 1);
        }
    }
    uint32_t packed = (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                      static_cast<uint16_t>(x);
    return static_cast<intptr_t>(packed);
}

bool Translate(const SDL_Event& event, PlatMessage* message)
{
    PlatWindow* window = g_mainWindow;
    if (!window)
        return false;
    switch (event.type) {
    case SDL_QUIT:
        *message = {window, WM_CLOSE, 0, 0};
        return true;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_RESTORED)
            g_windowNeedsRedraw = true;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            *message = {window, WM_CLOSE, 0, 0};
            return true;
        }
        return false;
    case SDL_KEYDOWN:
        if ((event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & KMOD_CTRL) != 0) ||
            (event.key.keysym.sym == SDLK_INSERT && (event.key.keysym.mod & KMOD_SHIFT) != 0))
            PlatNotePasteKey();
        *message = {window, WM_KEYDOWN, VirtualKeyOf(event.key.keysym.sym), 0};
        return true;
    case SDL_MOUSEMOTION:
        *message = {window, WM_MOUSEMOVE, 0, MouseLParam(window, event.motion.x, event.motion.y)};
        return true;
    default:
        return false;
    }
}

}  // namespace

bool PlatInitSubsystem(Uint32 flags)
{
    if (SDL_WasInit(flags) == flags)
        return true;
    return SDL_InitSubSystem(flags) == 0;
}

bool PlatWindowNeedsRedraw()
{
    bool needed = g_windowNeedsRedraw;
    g_windowNeedsRedraw = false;
    return needed;
}

PlatLayout PlatPictureLayout(SDL_Window* window, int clientWidth, int clientHeight, int backWidth, int backHeight)
{
    PlatLayout layout{0, 0, clientWidth, clientHeight, false};
    bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                                    SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!fullscreen || clientWidth <= 0 || clientHeight <= 0 || backWidth <= 0 || backHeight <= 0)
        return layout;
    // The largest size with the back buffer's proportions that fits, centred.
    layout.keepsAspect = true;
    if (int64_t{clientWidth} * backHeight <= int64_t{clientHeight} * backWidth) {
        layout.w = clientWidth;
        layout.h = static_cast<int>(int64_t{clientWidth} * backHeight / backWidth);
    } else {
        layout.h = clientHeight;
        layout.w = static_cast<int>(int64_t{clientHeight} * backWidth / backHeight);
    }
    layout.x = (clientWidth - layout.w) / 2;
    layout.y = (clientHeight - layout.h) / 2;
    return layout;
}

bool PlatSetFullscreen(PlatWindow* window, bool fullscreen)
{
    if (!window || !window->sdlWindow)
        return false;
    return SDL_SetWindowFullscreen(window->sdlWindow, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool PlatDisplayIsVisible()
{
    const char* current = SDL_GetCurrentVideoDriver();
    return current && !VideoDriverIsHeadless(current);
}

SDL_Surface* PlatAppIcon()
{
    return g_appIcon;
}

void PlatRetireSdlWindow(SDL_Window* window)
{
    if (!window)
        return;
    SDL_HideWindow(window);
    g_retiredWindows.push_back(window);
}

SDL_Window* PlatSdlWindow(PlatWindow* window)
{
    return window ? window->sdlWindow : nullptr;
}

void PlatClientSize(PlatWindow* window, int* width, int* height)
{
    *width = *height = 0;
    if (window && window->sdlWindow)
        SDL_GetWindowSize(window->sdlWindow, width, height);
}

bool PlatRegisterClass(const PlatWindowClass& windowClass)
{
    for (const RegisteredClass& entry : g_classes) {
        if (entry.name == windowClass.className)
            return false;
    }
    g_classes.push_back({windowClass.className, windowClass.windowProc});
    return true;
}

bool PlatUnregisterClass(const char* className)
{
    for (auto it = g_classes.begin(); it != g_classes.end(); ++it) {
        if (it->name == className) {
            g_classes.erase(it);
            return true;
        }
    }
    return false;
}

PlatWindow* PlatCreateWindow(const char* className, const char* title, int clientWidth,
                             int clientHeight)
{
    PlatWindowProc windowProc = nullptr;
    for (const RegisteredClass& entry : g_classes) {
        if (entry.name == className)
            windowProc = entry.windowProc;
    }
    if (!windowProc)
        return nullptr;
    if (!PlatInitSubsystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) || !HaveDisplay()) {
        SayWhyNoDisplay();
        return nullptr;
    }
    SDL_Window* sdlWindow =
        SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                         clientHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdlWindow) {
        std::string why = SDL_GetError();
        SDL_SetError("the window cannot be created (%s)", why.c_str());
        return nullptr;
    }
    auto* window = new PlatWindow;
    window->sdlWindow = sdlWindow;
    window->windowProc = windowProc;
    window->logicalWidth = clientWidth;
    window->logicalHeight = clientHeight;
    g_mainWindow = window;
    return window;
}

bool PlatSetWindowIcon(PlatWindow* window, const char* pngFile)
{
    if (!window || !window->sdlWindow || !pngFile)
        return false;
    // Read and checked as every image is; an icon is a small file.
    SDL_Surface* icon = PlatLoadPngFile(pngFile, ICON_MAX_FILE_BYTES);
    if (!icon)
        return false;
    SDL_SetWindowIcon(window->sdlWindow, icon);
    SDL_FreeSurface(g_appIcon);
    g_appIcon = icon;
    return true;
}

void PlatShowWindow(PlatWindow* window)
{
    if (window && window->sdlWindow) {
        SDL_ShowWindow(window->sdlWindow);
        SDL_RaiseWindow(window->sdlWindow);
    }
}

bool PlatDestroyWindow(PlatWindow* window)
{
    if (!window)
        return false;
    window->windowProc(window, WM_DESTROY, 0, 0);
    // The render device still draws into the SDL window until graphics are
    // released, after the frame loop: hide it now and destroy it at shutdown.
    PlatRetireSdlWindow(window->sdlWindow);
    if (g_mainWindow == window)
        g_mainWindow = nullptr;
    // Messages still queued for the window are dropped with it.
    for (auto it = g_posted.begin(); it != g_posted.end();)
        it = it->window == window ? g_posted.erase(it) : it + 1;
    delete window;
    return true;
}

bool PlatPeekMessage(PlatMessage* message)
{
    if (!g_posted.empty()) {
        *message = g_posted.front();
        g_posted.pop_front();
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (Translate(event, message))
            return true;
    }
    return false;
}

bool PlatMessagePosted()
{
    return !g_posted.empty();
}

intptr_t PlatDispatchMessage(const PlatMessage& message)
{
    if (!message.window)
        return 0;
    return message.window->windowProc(message.window, message.message, message.wParam,
                                      message.lParam);
}

void PlatPostQuitMessage(int exitCode)
{
    g_posted.push_back({nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

intptr_t PlatDefWindowProc(PlatWindow* window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        PlatDestroyWindow(window);
    return 0;
}

void PlatWaitMessage(uint32_t timeoutMs)
{
    if (!g_posted.empty() || timeoutMs == 0)
        return;
    // A plain sleep to the deadline rather than SDL_WaitEventTimeout: that
    // wakes its waiter with an X event sent to the window from other threads,
    // which can race the window's destruction and end the process with an X
    // error. The game reads its input once a frame anyway, so a message that
    // comes meanwhile waits at most until the frame is due; a wait of more
    // than one frame is never asked for, but is cut to one all the same.
    //
    // The sleep ends as the clock's millisecond `now + timeoutMs` begins, not
    // timeoutMs after this call: a frame that is due then starts on time,
    // and the fraction of a millisecond each wake-up is late never adds up.
    PlatSleepUntilMillisecond(PlatMilliseconds() + std::min(timeoutMs, MESSAGE_WAIT_MAX_MS));
}

const char* PlatLastError()
{
    return SDL_GetError();
}

void PlatSetLastError(const char* words)
{
    SDL_SetError("%s", words ? words : "");
}

void PlatShutdown()
{
    for (SDL_Window* window : g_retiredWindows)
        SDL_DestroyWindow(window);
    g_retiredWindows.clear();
    SDL_FreeSurface(g_appIcon);
    g_appIcon = nullptr;
    SDL_Quit();
}
