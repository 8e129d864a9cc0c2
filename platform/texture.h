// Textures loaded from image files.
#pragma once

#include <cstdint>

struct PlatDevice;
struct PlatTexture;

// Decodes the image file into a texture whose width and height are the
// image's rounded up to powers of two. The image lies in the top-left corner;
// the rest is transparent black, and so is every opaque pure-white pixel
// (0xFFFFFFFF), which makes white the see-through colour of our images.
// Returns null when the file is missing or cannot be decoded.
PlatTexture* PlatLoadTexture(PlatDevice* device, const char* path);
void PlatDestroyTexture(PlatTexture* texture);
void PlatTextureSize(PlatTexture* texture, int* width, int* height);
