#include "platform/video/render.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/video/draw_list.h"
#include "system/fault.h"
#include "platform/video/render_internal.h"
#include "platform/video/window_internal.h"

struct PlatDevice {
    SDL_Renderer* renderer = nullptr;
    SDL_Window* window = nullptr;
    // The software renderer draws straight into this surface, and the window
    // is updated from it rectangle by rectangle; a hardware renderer draws into
    // the target texture and presents whole frames.
    SDL_Surface* backSurface = nullptr;
    SDL_Texture* backBuffer = nullptr;
    PlatTexture* boundTexture = nullptr;
    int width = 0;
    int height = 0;
    bool inScene = false;

    // The frame being drawn is only recorded; at present (or read-back) it is
    // compared with the frame the back buffer holds, and only what differs is
    // drawn again.
    PlatDrawList lists[2];
    PlatDrawList* pending = &lists[0];
    PlatDrawList* shown = &lists[1];
    bool shownValid = false;  // the back buffer holds exactly `shown`, drawn from its clear
    int resolvedCount = 0;    // calls of `pending` already in the back buffer
    bool immediate = false;   // the frame outgrew its list: drawn as it comes until the next clear
    uint64_t generation = 0;
    PlatDamage windowDamage;  // back-buffer areas the window does not show yet
    bool windowStale = true;
    // The picture's place on the window's surface when it is scaled, and for
    // each of its columns and rows the back-buffer column or row it shows.
    PlatLayout layout{};
    int screenWidth = 0, screenHeight = 0;
    std::vector<int> sourceColumn, sourceRow;
    uint64_t presentCount = 0;
};

namespace {

// Bumped whenever a texture or font goes: a new one may take its address, so
// a call that looks the same may no longer draw the same.
uint64_t g_drawingGeneration = 0;

}  // namespace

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
void DrawRectangle(PlatDevice* device, PlatTexture* bound, const PlatVertex* v)
{
    SDL_Color colour = ColourOf(v[0].diffuse);
    SDL_FRect to{v[0].x, v[0].y, v[1].x - v[0].x, v[2].y - v[0].y};
    SDL_Texture* texture = PlatSdlTexture(bound);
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
        if (SDL_Texture* scaled = PlatScaledTexture(bound, device->renderer, from, toWidth, toHeight)) {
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

void DrawStripPiece(PlatDevice* device, PlatTexture* bound, const PlatVertex* vertices, int count)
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
    SDL_RenderGeometry(device->renderer, PlatSdlTexture(bound), strip, count, indices, indexCount);
}

void DrawStrip(PlatDevice* device, PlatTexture* bound, const PlatVertex* vertices, int count)
{
    if (IsPlainRectangle(vertices, count)) {
        DrawRectangle(device, bound, vertices);
        return;
    }
    // Long strips go in pieces that share their two joining vertices; the
    // pieces live on the stack, so drawing touches no heap.
    for (int first = 0; first + 2 < count; first += STRIP_CHUNK - 2)
        DrawStripPiece(device, bound, vertices + first, std::min(count - first, STRIP_CHUNK));
}

void DrawCall(PlatDevice* device, const PlatDrawCall& call, const void* data)
{
    switch (call.kind) {
    case PlatDrawKind::Clear: {
        // Written as it is, alpha made opaque: the back buffer has no use for it.
        SDL_Color c = ColourOf(call.colour);
        SDL_SetRenderDrawBlendMode(device->renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(device->renderer, c.r, c.g, c.b, 0xFF);
        SDL_Rect all{0, 0, device->width, device->height};
        SDL_RenderFillRect(device->renderer, &all);
        SDL_SetRenderDrawBlendMode(device->renderer, SDL_BLENDMODE_BLEND);
        return;
    }
    case PlatDrawKind::Strip:
        DrawStrip(device, static_cast<PlatTexture*>(const_cast<void*>(call.object)),
                  static_cast<const PlatVertex*>(data), static_cast<int>(call.dataLength / sizeof(PlatVertex)));
        return;
    case PlatDrawKind::Text:
        PlatReplayText(static_cast<PlatFont*>(const_cast<void*>(call.object)), static_cast<const char*>(data),
                       call.dataLength, call.rect[0], call.rect[1], call.rect[2], call.rect[3], call.colour);
        return;
    }
}

void SetClip(PlatDevice* device, const PlatRect* rect)
{
    if (!rect) {
        SDL_RenderSetClipRect(device->renderer, nullptr);
        return;
    }
    SDL_Rect clip{rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0};
    SDL_RenderSetClipRect(device->renderer, &clip);
}

// Draws the damaged areas of `list` again, each from the frame's clear up:
// every call that reaches into an area is drawn clipped to it, in order.
void DrawDamage(PlatDevice* device, const PlatDrawList& list, const PlatDamage& damage)
{
    if (damage.Full()) {
        SetClip(device, nullptr);
        for (int i = 0; i < list.Count(); ++i)
            DrawCall(device, list.At(i), list.Data(list.At(i)));
        return;
    }
    for (int r = 0; r < damage.Count(); ++r) {
        const PlatRect& area = damage.At(r);
        for (int i = 0; i < list.Count(); ++i) {
            const PlatDrawCall& call = list.At(i);
            if (!call.bounds.Intersects(area))
                continue;
            // Set before every call: a call that makes a scaled copy of its
            // texture switches render targets, which may drop the clip.
            SetClip(device, &area);
            DrawCall(device, call, list.Data(call));
        }
    }
    SetClip(device, nullptr);
}

// Brings the back buffer up to the frame recorded so far.
void Resolve(PlatDevice* device)
{
    if (device->immediate)
        return;
    PlatDrawList& pending = *device->pending;
    if (device->generation != g_drawingGeneration) {
        device->generation = g_drawingGeneration;
        device->shownValid = false;
    }
    if (pending.Count() > 0 && pending.At(0).kind == PlatDrawKind::Clear) {
        PlatDamage damage;
        if (device->shownValid)
            PlatDiffDrawLists(*device->shown, pending, &damage);
        else
            damage.SetFull();
        if (damage.Any())
            DrawDamage(device, pending, damage);
        device->windowDamage.Merge(damage);
        device->shown->CopyFrom(pending);
        device->shownValid = true;
    } else {
        // Drawing over whatever the back buffer held: only the new calls go on top.
        for (int i = device->resolvedCount; i < pending.Count(); ++i) {
            DrawCall(device, pending.At(i), pending.Data(pending.At(i)));
            device->windowDamage.Add(pending.At(i).bounds);
        }
        device->shownValid = false;
    }
    device->resolvedCount = pending.Count();
}

void Record(PlatDevice* device, PlatDrawCall call, const void* data, size_t size)
{
    if (!device->immediate && device->pending->Add(call, data, size))
        return;
    call.dataLength = static_cast<uint32_t>(size);
    // No room to keep the call: the frame so far goes into the back buffer,
    // and the rest of it is drawn as it comes, then presented whole.
    if (!device->immediate) {
        Resolve(device);
        device->immediate = true;
        device->shownValid = false;
    }
    DrawCall(device, call, data);
    device->windowDamage.SetFull();
}

SDL_Rect SdlRect(const PlatRect& rect)
{
    return SDL_Rect{rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0};
}

bool SameLayout(const PlatLayout& a, const PlatLayout& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.keepsAspect == b.keepsAspect;
}

// Whether back-buffer pixels can be copied into the surface as they are.
bool TakesArgbWords(const SDL_Surface* screen)
{
    const SDL_PixelFormat* f = screen->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 && f->Bmask == 0x000000FF;
}

// Scales the back buffer's area `from` onto the screen, nearest neighbour:
// screen column u of the picture shows back-buffer column u * width / w.
// The same mapping for every area, so a partial update is exactly the part of
// a whole one. Returns the screen area written.
SDL_Rect ScaleArea(PlatDevice* device, SDL_Surface* screen, const PlatRect& from)
{
    const PlatLayout& to = device->layout;
    auto first = [](int source, int size, int back) {  // the first picture pixel showing `source`
        return static_cast<int>((int64_t{source} * size + back - 1) / back);
    };
    int u0 = first(from.x0, to.w, device->width), u1 = first(from.x1, to.w, device->width);
    int v0 = first(from.y0, to.h, device->height), v1 = first(from.y1, to.h, device->height);
    const auto* back = static_cast<const uint8_t*>(device->backSurface->pixels);
    auto* out = static_cast<uint8_t*>(screen->pixels);
    for (int v = v0; v < v1; ++v) {
        const auto* sourceRow = reinterpret_cast<const uint32_t*>(back + device->sourceRow[v] * device->backSurface->pitch);
        auto* row = reinterpret_cast<uint32_t*>(out + (to.y + v) * screen->pitch) + to.x;
        for (int u = u0; u < u1; ++u)
            row[u] = sourceRow[device->sourceColumn[u]];
    }
    return SDL_Rect{to.x + u0, to.y + v0, u1 - u0, v1 - v0};
}

// The picture scaled onto the window's surface: whole, with black around it,
// or only the changed areas.
bool PresentScaled(PlatDevice* device, SDL_Surface* screen, bool whole)
{
    if (!TakesArgbWords(screen) || SDL_MUSTLOCK(screen) || SDL_MUSTLOCK(device->backSurface)) {
        SDL_FillRect(screen, nullptr, 0);
        SDL_Rect to{device->layout.x, device->layout.y, device->layout.w, device->layout.h};
        return SDL_BlitScaled(device->backSurface, nullptr, screen, &to) == 0 &&
               SDL_UpdateWindowSurface(device->window) == 0;
    }
    if (whole) {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
        ScaleArea(device, screen, PlatRect{0, 0, device->width, device->height});
        return SDL_UpdateWindowSurface(device->window) == 0;
    }
    SDL_Rect rects[PlatDamage::MAX_RECTS];
    const PlatDamage& damage = device->windowDamage;
    for (int i = 0; i < damage.Count(); ++i)
        rects[i] = ScaleArea(device, screen, damage.At(i));
    return SDL_UpdateWindowSurfaceRects(device->window, rects, damage.Count()) == 0;
}

// The picture's place for this surface; a new place means a whole present.
void FollowLayout(PlatDevice* device, SDL_Surface* screen)
{
    PlatLayout layout = PlatPictureLayout(device->window, screen->w, screen->h, device->width, device->height);
    if (SameLayout(layout, device->layout) && screen->w == device->screenWidth && screen->h == device->screenHeight)
        return;
    device->layout = layout;
    device->screenWidth = screen->w;
    device->screenHeight = screen->h;
    device->windowDamage.SetFull();
    device->sourceColumn.resize(static_cast<size_t>(std::max(layout.w, 0)));
    device->sourceRow.resize(static_cast<size_t>(std::max(layout.h, 0)));
    for (int u = 0; u < layout.w; ++u)
        device->sourceColumn[u] = static_cast<int>(int64_t{u} * device->width / layout.w);
    for (int v = 0; v < layout.h; ++v)
        device->sourceRow[v] = static_cast<int>(int64_t{v} * device->height / layout.h);
}

// The software path: the back buffer's changed rectangles are copied into the
// window's own surface and only those go to the display. A window of another
// size, or full screen, gets them scaled by one fixed mapping, so the picture
// is exactly a whole frame scaled.
bool PresentSurface(PlatDevice* device)
{
    SDL_RenderFlush(device->renderer);
    SDL_Surface* screen = SDL_GetWindowSurface(device->window);
    if (!screen)
        return false;
    FollowLayout(device, screen);
    const PlatLayout& layout = device->layout;
    if (layout.w <= 0 || layout.h <= 0)
        return true;  // a window with no area shows nothing
    const PlatDamage& damage = device->windowDamage;
    bool sameSize = layout.x == 0 && layout.y == 0 && layout.w == device->width && layout.h == device->height;
    if (!sameSize)
        return PresentScaled(device, screen, damage.Full());
    if (!damage.Full()) {
        SDL_Rect rects[PlatDamage::MAX_RECTS];
        bool copied = true;
        for (int i = 0; i < damage.Count(); ++i) {
            rects[i] = SdlRect(damage.At(i));
            SDL_Rect to = rects[i];
            copied = copied && SDL_BlitSurface(device->backSurface, &rects[i], screen, &to) == 0;
        }
        if (copied && SDL_UpdateWindowSurfaceRects(device->window, rects, damage.Count()) == 0)
            return true;
    }
    return SDL_BlitSurface(device->backSurface, nullptr, screen, nullptr) == 0 &&
           SDL_UpdateWindowSurface(device->window) == 0;
}

// The hardware path: the target texture stretched over the whole client area.
bool PresentTexture(PlatDevice* device)
{
    SDL_SetRenderTarget(device->renderer, nullptr);
    bool copied = SDL_RenderCopy(device->renderer, device->backBuffer, nullptr, nullptr) == 0;
    SDL_RenderPresent(device->renderer);
    SDL_SetRenderTarget(device->renderer, device->backBuffer);
    return copied;
}

void TargetBackBuffer(PlatDevice* device)
{
    if (device->backBuffer)
        SDL_SetRenderTarget(device->renderer, device->backBuffer);
}

}  // namespace

void PlatForgetDrawnObjects()
{
    ++g_drawingGeneration;
}

void PlatRecordText(PlatDevice* device, PlatFont* font, const char* text, size_t length, int left, int top,
                    int right, int bottom, uint32_t argb, int width, int height)
{
    if (!device)
        return;
    PlatDrawCall call;
    call.kind = PlatDrawKind::Text;
    call.object = font;
    call.colour = argb;
    call.rect[0] = left;
    call.rect[1] = top;
    call.rect[2] = right;
    call.rect[3] = bottom;
    call.bounds = PlatClipRect(left, top, std::min<int64_t>(right, int64_t{left} + width),
                               std::min<int64_t>(bottom, int64_t{top} + height), device->width, device->height);
    Record(device, call, text, length);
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

void PlatDeviceClear(PlatDevice* device, uint32_t argb)
{
    if (!device)
        return;
    TargetBackBuffer(device);
    // A clear covers the whole back buffer: nothing recorded before it shows.
    device->immediate = false;
    device->pending->Reset();
    device->resolvedCount = 0;
    PlatDrawCall call;
    call.kind = PlatDrawKind::Clear;
    call.colour = argb;
    call.bounds = PlatRect{0, 0, device->width, device->height};
    Record(device, call, nullptr, 0);
}

bool PlatBeginScene(PlatDevice* device)
{
    // As on the designed device, a scene that is already open cannot be opened again.
    if (!device || device->inScene)
        return false;
    device->inScene = true;
    TargetBackBuffer(device);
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
    Resolve(device);
    if (PlatWindowNeedsRedraw() || device->windowStale)
        device->windowDamage.SetFull();
    if (!device->windowDamage.Any())
        return;
    bool shown = device->backSurface ? PresentSurface(device) : PresentTexture(device);
    if (!shown && device->backSurface && !device->windowDamage.Full()) {
        // A failed partial update is tried once more as a whole one.
        device->windowDamage.SetFull();
        shown = PresentSurface(device);
    }
    device->windowDamage.Clear();
    device->windowStale = !shown;
    ++device->presentCount;
}

void PlatSetTexture(PlatDevice* device, PlatTexture* texture)
{
    if (!device)
        return;
    device->boundTexture = texture;
}

void PlatDrawTriangleStrip(PlatDevice* device, const PlatVertex* vertices, int count)
{
    // Fewer than three vertices make no triangle and draw nothing.
    if (!device || !vertices || count < 3)
        return;
    PlatDrawCall call;
    call.kind = PlatDrawKind::Strip;
    call.object = device->boundTexture;
    call.bounds = PlatStripBounds(vertices, count, device->width, device->height);
    Record(device, call, vertices, sizeof *vertices * static_cast<size_t>(count));
}

bool PlatReadBackBuffer(PlatDevice* device, uint32_t* argbPixels)
{
    if (!device || !argbPixels)
        return false;
    Resolve(device);
    TargetBackBuffer(device);
    return SDL_RenderReadPixels(device->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argbPixels,
                                device->width * 4) == 0;
}

bool PlatReadWindow(PlatDevice* device, uint32_t* argbPixels)
{
    if (!device || !argbPixels || !device->backSurface)
        return false;
    SDL_Surface* screen = SDL_GetWindowSurface(device->window);
    if (!screen || screen->w != device->width || screen->h != device->height)
        return false;
    return SDL_ConvertPixels(screen->w, screen->h, screen->format->format, screen->pixels, screen->pitch,
                             SDL_PIXELFORMAT_ARGB8888, argbPixels, device->width * 4) == 0;
}

bool PlatRedrawWholeFrame(PlatDevice* device, uint32_t* argbPixels)
{
    if (!device || !argbPixels || device->immediate)
        return false;
    Resolve(device);
    const PlatDrawList& frame = *device->pending;
    if (frame.Count() == 0 || frame.At(0).kind != PlatDrawKind::Clear)
        return false;
    SDL_Texture* scratch = SDL_CreateTexture(device->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                             device->width, device->height);
    if (!scratch)
        return false;
    SDL_Texture* previous = SDL_GetRenderTarget(device->renderer);
    SDL_SetRenderTarget(device->renderer, scratch);
    for (int i = 0; i < frame.Count(); ++i)
        DrawCall(device, frame.At(i), frame.Data(frame.At(i)));
    bool read = SDL_RenderReadPixels(device->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argbPixels,
                                     device->width * 4) == 0;
    SDL_SetRenderTarget(device->renderer, previous);
    SDL_DestroyTexture(scratch);
    return read;
}
