#include "platform/video/render.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/video/render_internal.h"
#include "platform/video/window_internal.h"
#include "system/fault.h"

namespace {

// An OpenGL renderer whose GL is a software rasterizer (llvmpipe and the like,
// as on machines without a graphics card) is no hardware device: it costs
// several times the processor time and memory of SDL's own software renderer.
bool RunsOnSoftwareGl(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(GL_RENDERER_NAME)) : nullptr;
    if (!name)
        return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (std::strstr(name, software))
            return true;
    }
    return false;
}

// Graphics hardware shows up as a DRM render node (Mesa drivers) or an NVIDIA
// device node. Without either, a GL could only be a software one, and merely
// loading it would add some 70 MB to the process.
bool HaveGraphicsHardware()
{
    glob_t found{};
    bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any || access("/dev/nvidia0", F_OK) == 0;
}

// A hardware try: the renderer, unless it would run in software. A renderer
// named in SDL_RENDER_DRIVER is the user's choice and is kept.
SDL_Renderer* CreateHardwareRenderer(SDL_Window* window, Uint32 flags)
{
    bool userChoice = std::getenv("SDL_RENDER_DRIVER") != nullptr;
    if (!userChoice && !HaveGraphicsHardware())
        return nullptr;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    // SDL's own software renderer (asked for by name, or the last one SDL
    // offers) is the software device's job, which draws only what changed.
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 && std::strcmp(info.name, "software") == 0) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    if (renderer && !userChoice && RunsOnSoftwareGl(renderer)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return renderer;
}

SDL_Renderer* CreateRenderer(SDL_Window* window, PlatDeviceKind kind)
{
    switch (kind) {
    case PlatDeviceKind::Hardware:
        if (PlatShouldFail(PlatFault::DeviceHardware))
            return nullptr;
        return CreateHardwareRenderer(window, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    case PlatDeviceKind::HardwareSecond:
        if (PlatShouldFail(PlatFault::DeviceHardwareSecond))
            return nullptr;
        return CreateHardwareRenderer(window, SDL_RENDERER_TARGETTEXTURE);
    case PlatDeviceKind::Software:
        break;  // drawn into a surface of its own, see PlatCreateDevice
    }
    return nullptr;
}

}  // namespace

struct PlatGraphics {
    int unused = 0;
};

PlatGraphics* PlatCreateGraphics()
{
    if (PlatShouldFail(PlatFault::GraphicsObject) || !PlatInitSubsystem(SDL_INIT_VIDEO))
        return nullptr;
    return new PlatGraphics;
}

void PlatReleaseGraphics(PlatGraphics* graphics)
{
    delete graphics;
}

bool PlatQueryDisplayMode(PlatWindow* window)
{
    if (PlatShouldFail(PlatFault::DisplayMode))
        return false;
    SDL_DisplayMode mode;
    int display = 0;
    if (SDL_Window* sdlWindow = PlatSdlWindow(window))
        display = SDL_GetWindowDisplayIndex(sdlWindow);
    return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0;
}

PlatDevice* PlatCreateDevice(PlatWindow* window, PlatDeviceKind kind, int backWidth, int backHeight)
{
    SDL_Window* sdlWindow = PlatSdlWindow(window);
    if (!sdlWindow || backWidth <= 0 || backHeight <= 0)
        return nullptr;
    // The window's framebuffer stays native: left to itself SDL may put it on
    // OpenGL, which under a software GL costs milliseconds per frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Nearest sampling everywhere: keyed image edges must not bleed.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* backSurface = nullptr;
    SDL_Texture* backBuffer = nullptr;
    if (kind == PlatDeviceKind::Software) {
        if (PlatShouldFail(PlatFault::DeviceSoftware))
            return nullptr;
        backSurface = SDL_CreateRGBSurfaceWithFormat(0, backWidth, backHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = backSurface ? SDL_CreateSoftwareRenderer(backSurface) : nullptr;
        if (!renderer) {
            SDL_FreeSurface(backSurface);
            return nullptr;
        }
        SDL_SetSurfaceBlendMode(backSurface, SDL_BLENDMODE_NONE);
    } else {
        renderer = CreateRenderer(sdlWindow, kind);
        if (!renderer)
            return nullptr;
        backBuffer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, backWidth,
                                       backHeight);
        if (!backBuffer) {
            SDL_DestroyRenderer(renderer);
            return nullptr;
        }
        SDL_SetTextureBlendMode(backBuffer, SDL_BLENDMODE_NONE);
        SDL_SetRenderTarget(renderer, backBuffer);
    }
    auto* device = new PlatDevice;
    device->renderer = renderer;
    device->window = sdlWindow;
    device->backSurface = backSurface;
    device->backBuffer = backBuffer;
    device->width = backWidth;
    device->height = backHeight;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    return device;
}

void PlatDestroyDevice(PlatDevice* device)
{
    if (!device)
        return;
    SDL_DestroyTexture(device->backBuffer);
    SDL_DestroyRenderer(device->renderer);
    SDL_FreeSurface(device->backSurface);
    delete device;
}

const char* PlatDeviceRendererName(PlatDevice* device)
{
    SDL_RendererInfo info;
    if (!device || SDL_GetRendererInfo(device->renderer, &info) != 0)
        return "";
    return info.name;
}
