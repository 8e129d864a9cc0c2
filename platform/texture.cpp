/*
 * Loads an image file into a render texture. SDL_image decodes it, and sides outside 1 to
 * MAX_TEXTURE_SIDE are refused. KeyedPowerOfTwoCopy then makes an ARGB surface padded to
 * power-of-two sides, with opaque white turned transparent, which is uploaded with alpha blending
 * and nearest scaling. The PlatTexture owns the SDL texture and records the padded size, and
 * PlatDestroyTexture releases both.
 */
#include "platform/texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include "platform/render_internal.h"

struct PlatTexture {
    SDL_Texture* texture = nullptr;
    // The padded size, not the image's: a 300 x 200 image gives 512 x 256, which is what
    // PlatTextureSize reports.
    int width = 0;
    int height = 0;
};

SDL_Texture* PlatSdlTexture(PlatTexture* texture)
{
    return texture ? texture->texture : nullptr;
}

namespace {

// Smallest power of two not below value, and 1 for a value of 1 or less; e.g. 300 gives 512. The
// loop stops at 1 << 30 so the shift cannot overflow.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

// The largest texture side we accept; bigger images fail to load.
constexpr int MAX_TEXTURE_SIDE = 8192;

// Returns a new surface that the caller must free; the input surface is left for the caller to
// free.
SDL_Surface* KeyedPowerOfTwoCopy(SDL_Surface* image)
{
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_ARGB8888, 0);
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
    for (int y = 0; y < argb->h; ++y) {
        // Rows are stepped by each surface's pitch, which may exceed width * 4.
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
    SDL_Surface* image = IMG_Load(path);
    if (!image)
        return nullptr;
    if (image->w <= 0 || image->h <= 0 || image->w > MAX_TEXTURE_SIDE || image->h > MAX_TEXTURE_SIDE) {
        SDL_FreeSurface(image);
        return nullptr;
    }
    SDL_Surface* keyed = KeyedPowerOfTwoCopy(image);
    SDL_FreeSurface(image);
    if (!keyed)
        return nullptr;
    SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer, keyed);
    int width = keyed->w, height = keyed->h;
    SDL_FreeSurface(keyed);
    if (!sdlTexture)
        return nullptr;
    SDL_SetTextureBlendMode(sdlTexture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(sdlTexture, SDL_ScaleModeNearest);
    return new PlatTexture{sdlTexture, width, height};
}

void PlatDestroyTexture(PlatTexture* texture)
{
    if (!texture)
        return;
    SDL_DestroyTexture(texture->texture);
    delete texture;
}

void PlatTextureSize(PlatTexture* texture, int* width, int* height)
{
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
}
