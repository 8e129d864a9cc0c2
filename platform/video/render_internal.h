// Shared between the platform layer's own files only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/video/draw_list.h"
#include "platform/video/window_internal.h"

struct PlatTexture;

// The render device: made in renderer_choice.cpp, drawn into in render.cpp,
// shown in present.cpp.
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

SDL_Renderer* PlatSdlRenderer(PlatDevice* device);
// Brings the back buffer up to the frame recorded so far.
void PlatResolveFrame(PlatDevice* device);

struct PlatFont;
// Records a text for the frame; it is drawn (PlatReplayText) when the frame
// is resolved, and only where the frame changed.
// width x height is the size of the rendered text, which it cannot draw past.
void PlatRecordText(PlatDevice* device, PlatFont* font, const char* text, size_t length, int left, int top,
                    int right, int bottom, uint32_t argb, int width, int height);
// Draws a recorded text now: at the rectangle's top left, clipped to it.
void PlatReplayText(PlatFont* font, const char* text, size_t length, int left, int top, int right, int bottom,
                    uint32_t argb);
// Called when a texture or font is destroyed: the next frame is drawn whole,
// since a new object at the same address would look like the old one.
void PlatForgetDrawnObjects();

SDL_Texture* PlatSdlTexture(PlatTexture* texture);
// The part `from` of the texture scaled (nearest) to width x height, made once
// and kept with the texture for as long as the same scaling is asked for: the
// software renderer blends a scaled copy far slower than an unscaled one.
// Null when no such copy can be made.
SDL_Texture* PlatScaledTexture(PlatTexture* texture, SDL_Renderer* renderer, const SDL_Rect& from, int width,
                               int height);
