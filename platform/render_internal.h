// Shared between the platform layer's own files only.
#pragma once

#include <SDL.h>

struct PlatDevice;

SDL_Renderer* PlatSdlRenderer(PlatDevice* device);

// Adds what a drawing call drew to the frame's digest, which decides whether
// the frame differs from what the window shows.
void PlatNoteDrawing(PlatDevice* device, const void* data, size_t size);

struct PlatTexture;
SDL_Texture* PlatSdlTexture(PlatTexture* texture);
// The part `from` of the texture scaled (nearest) to width x height, made once
// and kept with the texture for as long as the same scaling is asked for: the
// software renderer blends a scaled copy far slower than an unscaled one.
// Null when no such copy can be made.
SDL_Texture* PlatScaledTexture(PlatTexture* texture, SDL_Renderer* renderer, const SDL_Rect& from, int width,
                               int height);
