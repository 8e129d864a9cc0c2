#include "platform/video/render.h"

#include <algorithm>
#include <cstdint>

#include "platform/video/draw_list.h"
#include "platform/video/render_internal.h"
#include "platform/video/window_internal.h"

namespace {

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

}  // namespace

uint64_t PlatPresentCount(PlatDevice* device)
{
    return device ? device->presentCount : 0;
}

void PlatPresent(PlatDevice* device)
{
    if (!device)
        return;
    PlatResolveFrame(device);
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
