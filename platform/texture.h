// Textures loaded from image files.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatDevice;
struct PlatTexture;

// Decodes the PNG image file into a texture whose width and height are the
// image's rounded up to powers of two. The image lies in the top-left corner;
// the rest is transparent black, and so is every opaque pure-white pixel
// (0xFFFFFFFF), which makes white the see-through colour of our images.
// Returns null when the file is missing or cannot be decoded.
PlatTexture* PlatLoadTexture(PlatDevice* device, const char* path);
// Whether the bytes are a PNG whose chunks all lie inside them, starting with
// an image header of 1 to 8192 pixels a side and ending with IEND: what the
// loader checks before it lets the decoder see them.
bool PlatPngLooksSound(const unsigned char* bytes, size_t size);
void PlatDestroyTexture(PlatTexture* texture);
void PlatTextureSize(PlatTexture* texture, int* width, int* height);
