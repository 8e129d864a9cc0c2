// Shared between the platform layer's own files only.
#pragma once

#include <SDL.h>

struct PlatDevice;

SDL_Renderer* PlatSdlRenderer(PlatDevice* device);
