#include "platform/video/texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "system/formats/asset_limits.h"
#include "platform/video/render_internal.h"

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
    for (int y = 0; y < argb->h; ++y) {
        const auto* from = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(padded->pixels) + y * padded->pitch);
        for (int x = 0; x < argb->w; ++x)
            to[x] = from[x] == 0xFFFFFFFFu ? 0u : from[x];
    }
    SDL_FreeSurface(argb);
    return padded;
}

uint32_t BigEndian32(const unsigned char* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

// The whole file, if it is a regular file within the size limit. Size and
// kind are those of the file opened, not of whatever the name meant a moment
// earlier; a FIFO or device under the name does not block the open.
bool ReadImageFile(const char* path, std::vector<unsigned char>* bytes)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool fits = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
                static_cast<uint64_t>(info.st_size) <= PLAT_IMAGE_MAX_FILE_BYTES;
    if (fits) {
        bytes->resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < bytes->size()) {
            ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes->resize(got);
    }
    close(fd);
    return fits;
}

}  // namespace

bool PlatPngLooksSound(const unsigned char* bytes, size_t size)
{
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(bytes, SIGNATURE, 8) != 0)
        return false;
    size_t at = 8;
    bool first = true;
    while (at + 12 <= size) {
        uint32_t length = BigEndian32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (length > size - at - 12)
            return false;
        if (first) {
            if (length != 13 || std::memcmp(type, "IHDR", 4) != 0)
                return false;
            uint32_t width = BigEndian32(type + 4);
            uint32_t height = BigEndian32(type + 8);
            if (width == 0 || height == 0 || width > PLAT_IMAGE_MAX_SIDE || height > PLAT_IMAGE_MAX_SIDE)
                return false;
            first = false;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    return false;
}

PlatTexture* PlatLoadTexture(PlatDevice* device, const char* path)
{
    SDL_Renderer* renderer = PlatSdlRenderer(device);
    if (!renderer || !path)
        return nullptr;
    // Only PNG, and only one whose chunks all lie inside the file and whose
    // header's size is within the limits: the decoders behind a guess at the
    // format can hang, or ask for gigabytes, on a few damaged bytes, and a
    // well-formed header can still announce an image of gigabytes.
    std::vector<unsigned char> bytes;
    if (!ReadImageFile(path, &bytes) || !PlatPngLooksSound(bytes.data(), bytes.size()))
        return nullptr;
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* image = source ? IMG_LoadPNG_RW(source) : nullptr;
    if (source)
        SDL_RWclose(source);
    if (!image)
        return nullptr;
    if (image->w <= 0 || image->h <= 0 || static_cast<uint32_t>(image->w) > PLAT_IMAGE_MAX_SIDE ||
        static_cast<uint32_t>(image->h) > PLAT_IMAGE_MAX_SIDE) {
        SDL_FreeSurface(image);
        return nullptr;
    }
    SDL_Surface* keyed = KeyedPowerOfTwoCopy(image);
    if (!keyed)
        return nullptr;
    SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer, keyed);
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

void PlatTextureSize(PlatTexture* texture, int* width, int* height)
{
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
}
