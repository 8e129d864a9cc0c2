#include "platform/render.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/fault.h"
#include "platform/render_internal.h"
#include "platform/window_internal.h"

namespace {
constexpr uint64_t DIGEST_START = 0xcbf29ce484222325ull;  // FNV-1a offset basis
constexpr uint64_t DIGEST_PRIME = 0x100000001b3ull;
}  // namespace

struct PlatDevice {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* backBuffer = nullptr;
    PlatTexture* boundTexture = nullptr;
    int width = 0;
    int height = 0;
    bool inScene = false;
    // What this frame drew, and what the window shows now: a present of the
    // very frame the window already shows is skipped, as it changes nothing
    // on screen and costs the most of a frame.
    uint64_t frameDigest = DIGEST_START;
    uint64_t shownDigest = 0;
    bool windowStale = true;
    uint64_t presentCount = 0;
};

namespace {

SDL_Color ColourOf(uint32_t argb)
{
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                     static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)};
}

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
        if (PlatShouldFail(PlatFault::DeviceSoftware))
            return nullptr;
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    return nullptr;
}

constexpr int STRIP_CHUNK = 32;

// A four-vertex strip that is an axis-aligned rectangle with one colour and
// texture coordinates inside the texture: the shape of every quad the game draws.
bool IsPlainRectangle(const PlatVertex* v, int count)
{
    if (count != 4)
        return false;
    bool corners = v[0].y == v[1].y && v[2].y == v[3].y && v[0].x == v[2].x && v[1].x == v[3].x &&
                   v[0].u == v[2].u && v[1].u == v[3].u && v[0].v == v[1].v && v[2].v == v[3].v;
    bool sameColour = v[0].diffuse == v[1].diffuse && v[0].diffuse == v[2].diffuse && v[0].diffuse == v[3].diffuse;
    bool ordered = v[0].x < v[1].x && v[0].y < v[2].y && v[0].u < v[1].u && v[0].v < v[2].v;
    bool inside = v[0].u >= 0 && v[0].v >= 0 && v[3].u <= 1 && v[3].v <= 1;
    return corners && sameColour && ordered && inside;
}

// Drawn as a copy: the software rasteriser's triangles are off by a texel in
// places, while a copy maps source pixels onto the screen exactly.
void DrawRectangle(PlatDevice* device, const PlatVertex* v)
{
    SDL_Color colour = ColourOf(v[0].diffuse);
    SDL_FRect to{v[0].x, v[0].y, v[1].x - v[0].x, v[2].y - v[0].y};
    SDL_Texture* texture = PlatSdlTexture(device->boundTexture);
    if (!texture) {
        SDL_SetRenderDrawColor(device->renderer, colour.r, colour.g, colour.b, colour.a);
        SDL_RenderFillRectF(device->renderer, &to);
        return;
    }
    int width = 0, height = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &width, &height);
    int left = static_cast<int>(std::lround(v[0].u * width)), top = static_cast<int>(std::lround(v[0].v * height));
    SDL_Rect from{left, top, static_cast<int>(std::lround(v[3].u * width)) - left,
                  static_cast<int>(std::lround(v[3].v * height)) - top};
    int toWidth = static_cast<int>(std::lround(to.w)), toHeight = static_cast<int>(std::lround(to.h));
    if (from.w != toWidth || from.h != toHeight) {
        if (SDL_Texture* scaled = PlatScaledTexture(device->boundTexture, device->renderer, from, toWidth, toHeight)) {
            texture = scaled;
            from = SDL_Rect{0, 0, toWidth, toHeight};
            to.w = static_cast<float>(toWidth);
            to.h = static_cast<float>(toHeight);
        }
    }
    SDL_SetTextureColorMod(texture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(texture, colour.a);
    SDL_RenderCopyF(device->renderer, texture, &from, &to);
}

void DrawStripPiece(PlatDevice* device, const PlatVertex* vertices, int count)
{
    SDL_Vertex strip[STRIP_CHUNK];
    int indices[(STRIP_CHUNK - 2) * 3];
    for (int i = 0; i < count; ++i) {
        const PlatVertex& v = vertices[i];
        strip[i] = SDL_Vertex{SDL_FPoint{v.x, v.y}, ColourOf(v.diffuse), SDL_FPoint{v.u, v.v}};
    }
    // A strip's triangle k is (k, k+1, k+2); both windings are drawn (no culling).
    int indexCount = 0;
    for (int k = 0; k + 2 < count; ++k) {
        indices[indexCount++] = k;
        indices[indexCount++] = k + 1;
        indices[indexCount++] = k + 2;
    }
    SDL_RenderGeometry(device->renderer, PlatSdlTexture(device->boundTexture), strip, count, indices, indexCount);
}

}  // namespace

void PlatNoteDrawing(PlatDevice* device, const void* data, size_t size)
{
    if (!device)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t digest = device->frameDigest;
    for (size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * DIGEST_PRIME;
    device->frameDigest = digest;
}

uint64_t PlatPresentCount(PlatDevice* device)
{
    return device ? device->presentCount : 0;
}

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
    // A software renderer presents through the window's framebuffer; left to
    // itself SDL may put that framebuffer on OpenGL, which under a software GL
    // costs milliseconds per frame. The native framebuffer is the cheap path.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    if (!device)
        return;
    PlatNoteDrawing(device, &argb, sizeof argb);
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    SDL_Color c = ColourOf(argb);
    // The clear writes the colour as it is; the back buffer has no use for its alpha.
    SDL_SetRenderDrawColor(device->renderer, c.r, c.g, c.b, 0xFF);
    SDL_RenderClear(device->renderer);
}

bool PlatBeginScene(PlatDevice* device)
{
    // As on the designed device, a scene that is already open cannot be opened again.
    if (!device || device->inScene)
        return false;
    device->inScene = true;
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    return true;
}

void PlatEndScene(PlatDevice* device)
{
    if (!device)
        return;
    device->inScene = false;
}

void PlatPresent(PlatDevice* device)
{
    if (!device)
        return;
    uint64_t digest = device->frameDigest;
    device->frameDigest = DIGEST_START;
    if (digest == device->shownDigest && !device->windowStale && !PlatWindowNeedsRedraw()) {
        // The frame's drawing is still carried out, so SDL's queue of render
        // commands does not grow.
        SDL_RenderFlush(device->renderer);
        return;
    }
    device->shownDigest = digest;
    device->windowStale = false;
    ++device->presentCount;
    SDL_SetRenderTarget(device->renderer, nullptr);
    // Stretched over the whole client area, whatever its size, so nothing
    // needs clearing around it.
    SDL_RenderCopy(device->renderer, device->backBuffer, nullptr, nullptr);
    SDL_RenderPresent(device->renderer);
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
}

void PlatSetTexture(PlatDevice* device, PlatTexture* texture)
{
    if (!device)
        return;
    device->boundTexture = texture;
}

void PlatDrawTriangleStrip(PlatDevice* device, const PlatVertex* vertices, int count)
{
    if (!device || !vertices || count < 0)
        return;
    PlatNoteDrawing(device, &device->boundTexture, sizeof device->boundTexture);
    PlatNoteDrawing(device, vertices, sizeof *vertices * static_cast<size_t>(count));
    if (IsPlainRectangle(vertices, count)) {
        DrawRectangle(device, vertices);
        return;
    }
    // Long strips go in pieces that share their two joining vertices; the
    // pieces live on the stack, so drawing touches no heap.
    for (int first = 0; first + 2 < count; first += STRIP_CHUNK - 2)
        DrawStripPiece(device, vertices + first, std::min(count - first, STRIP_CHUNK));
}

bool PlatReadBackBuffer(PlatDevice* device, uint32_t* argbPixels)
{
    if (!device || !argbPixels)
        return false;
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    return SDL_RenderReadPixels(device->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argbPixels,
                                device->width * 4) == 0;
}
