// Shared between the platform layer's own files only.
#pragma once

#include <SDL.h>

struct PlatDevice;

SDL_Renderer* PlatSdlRenderer(PlatDevice* device);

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

struct PlatTexture;
SDL_Texture* PlatSdlTexture(PlatTexture* texture);
// The part `from` of the texture scaled (nearest) to width x height, made once
// and kept with the texture for as long as the same scaling is asked for: the
// software renderer blends a scaled copy far slower than an unscaled one.
// Null when no such copy can be made.
SDL_Texture* PlatScaledTexture(PlatTexture* texture, SDL_Renderer* renderer, const SDL_Rect& from, int width,
                               int height);
