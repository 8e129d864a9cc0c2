// Textures loaded from image files.
#pragma once

#include <cstdint>

struct PlatDevice;
struct PlatTexture;

// Decodes the PNG image file into a texture whose width and height are the
// image's rounded up to powers of two. The image lies in the top-left corner;
// the rest is transparent black, and so is every opaque pure-white pixel
// (0xFFFFFFFF), which makes white the see-through colour of our images.
// Returns null when the file is missing or cannot be decoded, and, before
// anything is decoded, when it is past the image limits of
// system/formats/asset_limits.h (file size; width and height from the PNG
// header).
PlatTexture* PlatLoadTexture(PlatDevice* device, const char* path);
void PlatDestroyTexture(PlatTexture* texture);

// Which file a name stands for and its state: equal stamps mean the file has
// not been replaced, resized or modified in between (or is missing both times).
struct PlatFileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const PlatFileStamp&) const = default;
};
PlatFileStamp PlatStampFile(const char* path);
void PlatTextureSize(PlatTexture* texture, int* width, int* height);
