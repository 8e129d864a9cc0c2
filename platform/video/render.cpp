#include "platform/video/render.h"

#include <algorithm>
#include <cmath>

#include "platform/video/draw_list.h"
#include "platform/video/render_internal.h"

namespace {

// Bumped whenever a texture or font goes: a new one may take its address, so
// a call that looks the same may no longer draw the same.
uint64_t g_drawingGeneration = 0;

SDL_Color ColourOf(uint32_t argb)
{
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                     static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)};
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

}  // namespace

void PlatResolveFrame(PlatDevice* device)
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

namespace {

void Record(PlatDevice* device, PlatDrawCall call, const void* data, size_t size)
{
    if (!device->immediate && device->pending->Add(call, data, size))
        return;
    call.dataLength = static_cast<uint32_t>(size);
    // No room to keep the call: the frame so far goes into the back buffer,
    // and the rest of it is drawn as it comes, then presented whole.
    if (!device->immediate) {
        PlatResolveFrame(device);
        device->immediate = true;
        device->shownValid = false;
    }
    DrawCall(device, call, data);
    device->windowDamage.SetFull();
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

SDL_Renderer* PlatSdlRenderer(PlatDevice* device)
{
    return device ? device->renderer : nullptr;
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
    PlatResolveFrame(device);
    TargetBackBuffer(device);
    return SDL_RenderReadPixels(device->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argbPixels,
                                device->width * 4) == 0;
}

bool PlatRedrawWholeFrame(PlatDevice* device, uint32_t* argbPixels)
{
    if (!device || !argbPixels || device->immediate)
        return false;
    PlatResolveFrame(device);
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
