#include "platform/render.h"

#include <cstring>
#include <vector>

#include "platform/fault.h"
#include "platform/render_internal.h"
#include "platform/window_internal.h"

struct PlatDevice {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* backBuffer = nullptr;
    SDL_Texture* boundTexture = nullptr;
    int width = 0;
    int height = 0;
    bool inScene = false;
    std::vector<SDL_Vertex> strip;  // reused, so drawing allocates nothing per frame
    std::vector<int> indices;
};

struct PlatTexture;  // defined with the texture loader

SDL_Texture* PlatSdlTexture(PlatTexture* texture);

namespace {

SDL_Color ColourOf(uint32_t argb)
{
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                     static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)};
}

SDL_Renderer* CreateRenderer(SDL_Window* window, PlatDeviceKind kind)
{
    switch (kind) {
    case PlatDeviceKind::Hardware:
        if (PlatShouldFail(PlatFault::DeviceHardware))
            return nullptr;
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    case PlatDeviceKind::HardwareSecond:
        if (PlatShouldFail(PlatFault::DeviceHardwareSecond))
            return nullptr;
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    case PlatDeviceKind::Software:
        if (PlatShouldFail(PlatFault::DeviceSoftware))
            return nullptr;
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    return nullptr;
}

}  // namespace

SDL_Renderer* PlatSdlRenderer(PlatDevice* device)
{
    return device ? device->renderer : nullptr;
}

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
    if (!sdlWindow)
        return nullptr;
    SDL_Renderer* renderer = CreateRenderer(sdlWindow, kind);
    if (!renderer)
        return nullptr;
    // Nearest sampling everywhere: keyed image edges must not bleed.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Texture* backBuffer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_TARGET, backWidth, backHeight);
    if (!backBuffer) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    SDL_SetTextureBlendMode(backBuffer, SDL_BLENDMODE_NONE);
    auto* device = new PlatDevice;
    device->renderer = renderer;
    device->backBuffer = backBuffer;
    device->width = backWidth;
    device->height = backHeight;
    device->strip.reserve(16);
    device->indices.reserve(48);
    SDL_SetRenderTarget(renderer, backBuffer);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    return device;
}

void PlatDestroyDevice(PlatDevice* device)
{
    if (!device)
        return;
    SDL_DestroyTexture(device->backBuffer);
    SDL_DestroyRenderer(device->renderer);
    delete device;
}

const char* PlatDeviceRendererName(PlatDevice* device)
{
    SDL_RendererInfo info;
    if (!device || SDL_GetRendererInfo(device->renderer, &info) != 0)
        return "";
    return info.name;
}

void PlatDeviceClear(PlatDevice* device, uint32_t argb)
{
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    SDL_Color c = ColourOf(argb);
    // The clear writes the colour as it is; the back buffer has no use for its alpha.
    SDL_SetRenderDrawColor(device->renderer, c.r, c.g, c.b, 0xFF);
    SDL_RenderClear(device->renderer);
}

bool PlatBeginScene(PlatDevice* device)
{
    if (device->inScene)
        return false;
    device->inScene = true;
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    return true;
}

void PlatEndScene(PlatDevice* device)
{
    device->inScene = false;
}

void PlatPresent(PlatDevice* device)
{
    SDL_SetRenderTarget(device->renderer, nullptr);
    SDL_SetRenderDrawColor(device->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(device->renderer);
    // Stretched over the whole client area, whatever its size.
    SDL_RenderCopy(device->renderer, device->backBuffer, nullptr, nullptr);
    SDL_RenderPresent(device->renderer);
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
}

void PlatSetTexture(PlatDevice* device, PlatTexture* texture)
{
    device->boundTexture = texture ? PlatSdlTexture(texture) : nullptr;
}

void PlatDrawTriangleStrip(PlatDevice* device, const PlatVertex* vertices, int count)
{
    if (count < 3)
        return;
    device->strip.clear();
    device->indices.clear();
    for (int i = 0; i < count; ++i) {
        const PlatVertex& v = vertices[i];
        device->strip.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, ColourOf(v.diffuse), SDL_FPoint{v.u, v.v}});
    }
    // A strip's triangle k is (k, k+1, k+2); both windings are drawn (no culling).
    for (int k = 0; k + 2 < count; ++k) {
        device->indices.push_back(k);
        device->indices.push_back(k + 1);
        device->indices.push_back(k + 2);
    }
    SDL_RenderGeometry(device->renderer, device->boundTexture, device->strip.data(),
                       static_cast<int>(device->strip.size()), device->indices.data(),
                       static_cast<int>(device->indices.size()));
}

bool PlatReadBackBuffer(PlatDevice* device, uint32_t* argbPixels)
{
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    return SDL_RenderReadPixels(device->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argbPixels,
                                device->width * 4) == 0;
}
