// PNG files decoded into SDL surfaces, for textures and the window icon.
#pragma once

#include <SDL.h>

#include <cstddef>

// Reads the regular file at path whole, if it holds at most maxFileBytes, and
// decodes it when it passes the PNG structure check; null otherwise. The
// caller frees the surface.
SDL_Surface* PlatLoadPngFile(const char* path, size_t maxFileBytes);
