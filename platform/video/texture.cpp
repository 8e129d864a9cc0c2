/*
 * Turns a PNG file into a texture: the decoded image is checked against the asset limits,
 * converted to ARGB, padded to power-of-two sides with opaque pure white made transparent, then
 * uploaded with blending and nearest sampling. Each texture keeps at most one scaled copy,
 * replaced whenever a different source rectangle or size is asked for. Destroying a texture frees
 * both and has the device forget what it has drawn. File stamps come from stat and are kept beside
 * the texture calls.
 */
#include "platform/video/texture.h"

#include <sys/stat.h>

#include <SDL.h>

#include "platform/video/png_file.h"
#include "platform/video/render_internal.h"
#include "system/formats/asset_limits.h"

// width and height are the padded power-of-two sides, not the image's own.
struct PlatTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    SDL_Texture* scaled = nullptr;  // the last scaled copy asked for, and what it shows
    SDL_Rect scaledFrom{};
    int scaledWidth = 0;
    int scaledHeight = 0;
};

SDL_Texture* PlatSdlTexture(PlatTexture* texture)
{
    return texture ? texture->texture : nullptr;
}

namespace {

// Scaled copies larger than this are not kept; such quads are drawn scaled directly.
constexpr int MAX_SCALED_SIDE = 2048;

bool SameRect(const SDL_Rect& a, const SDL_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Switches the renderer to the new texture and back, so the caller's target is kept. The source is
// copied with blending off and neutral colour and alpha mods, so its alpha is taken as it is.
SDL_Texture* MakeScaledCopy(SDL_Renderer* renderer, SDL_Texture* source, const SDL_Rect& from, int width,
                            int height)
{
    SDL_Texture* scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!scaled)
        return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, scaled);
    // Copied as it is, alpha included; blending happens when the copy is drawn.
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(source, 255, 255, 255);
    SDL_SetTextureAlphaMod(source, 255);
    int copied = SDL_RenderCopy(renderer, source, &from, nullptr);
    // Puts the source back to the blend mode PlatLoadTexture gives it; left at NONE, later draws
    // of it would overwrite instead of blend.
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(renderer, target);
    if (copied != 0) {
        SDL_DestroyTexture(scaled);
        return nullptr;
    }
    SDL_SetTextureBlendMode(scaled, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(scaled, SDL_ScaleModeNearest);
    return scaled;
}

// For example 300 gives 512, 256 stays 256, and zero or less gives 1. The cap at 1 << 30 keeps the
// shift from overflowing.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

// Takes the decoded image and frees it as soon as its ARGB copy exists, so no
// more than two full copies are alive at once.
SDL_Surface* KeyedPowerOfTwoCopy(SDL_Surface* image)
{
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(image);
    if (!argb)
        return nullptr;
    int width = NextPowerOfTwo(argb->w);
    int height = NextPowerOfTwo(argb->h);
    SDL_Surface* padded = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!padded) {
        SDL_FreeSurface(argb);
        return nullptr;
    }
    SDL_FillRect(padded, nullptr, 0);  // transparent black outside the image
    // Rows are reached through each surface's pitch, since rows may carry padding. Only the
    // image's own columns are copied; the padding keeps the zero fill.
    for (int y = 0; y < argb->h; ++y) {
        const auto* from = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(padded->pixels) + y * padded->pitch);
        for (int x = 0; x < argb->w; ++x)
            to[x] = from[x] == 0xFFFFFFFFu ? 0u : from[x];
    }
    SDL_FreeSurface(argb);
    return padded;
}

}  // namespace

PlatTexture* PlatLoadTexture(PlatDevice* device, const char* path)
{
    SDL_Renderer* renderer = PlatSdlRenderer(device);
    if (!renderer || !path)
        return nullptr;
    SDL_Surface* image = PlatLoadPngFile(path, PLAT_IMAGE_MAX_FILE_BYTES);
    if (!image)
        return nullptr;
    // The decoded size is checked again here: a zero side or one past PLAT_IMAGE_MAX_SIDE is
    // refused.
    if (image->w <= 0 || image->h <= 0 || static_cast<uint32_t>(image->w) > PLAT_IMAGE_MAX_SIDE ||
        static_cast<uint32_t>(image->h) > PLAT_IMAGE_MAX_SIDE) {
        SDL_FreeSurface(image);
        return nullptr;
    }
    // The image is freed inside, whether or not the copy succeeds, so it must not be freed here.
    SDL_Surface* keyed = KeyedPowerOfTwoCopy(image);
    if (!keyed)
        return nullptr;
    SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer, keyed);
    // The sizes are read before the surface is freed.
    int width = keyed->w, height = keyed->h;
    SDL_FreeSurface(keyed);
    if (!sdlTexture)
        return nullptr;
    SDL_SetTextureBlendMode(sdlTexture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(sdlTexture, SDL_ScaleModeNearest);
    auto* texture = new PlatTexture;
    texture->texture = sdlTexture;
    texture->width = width;
    texture->height = height;
    return texture;
}

SDL_Texture* PlatScaledTexture(PlatTexture* texture, SDL_Renderer* renderer, const SDL_Rect& from, int width,
                               int height)
{
    if (!texture || width <= 0 || height <= 0 || width > MAX_SCALED_SIDE || height > MAX_SCALED_SIDE)
        return nullptr;
    // The copy is reused only for the same source rectangle and size. When MakeScaledCopy fails,
    // scaled is null but the key is still stored, so the next call with the same arguments tries
    // again.
    if (texture->scaled && SameRect(texture->scaledFrom, from) && texture->scaledWidth == width &&
        texture->scaledHeight == height)
        return texture->scaled;
    SDL_DestroyTexture(texture->scaled);
    texture->scaled = MakeScaledCopy(renderer, texture->texture, from, width, height);
    texture->scaledFrom = from;
    texture->scaledWidth = width;
    texture->scaledHeight = height;
    return texture->scaled;
}

// A missing file or null path gives the default stamp, all zero with exists false, so two missing
// files compare equal.
PlatFileStamp PlatStampFile(const char* path)
{
    PlatFileStamp stamp;
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return stamp;
}

void PlatDestroyTexture(PlatTexture* texture)
{
    if (!texture)
        return;
    SDL_DestroyTexture(texture->scaled);
    SDL_DestroyTexture(texture->texture);
    delete texture;
    PlatForgetDrawnObjects();
}

// A null texture reads as 0 x 0; both output pointers must be valid.
void PlatTextureSize(PlatTexture* texture, int* width, int* height)
{
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
}
