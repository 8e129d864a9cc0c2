// The texture loader on arbitrary image bytes, on a software-rendered device of
// an offscreen window made once. Each loaded texture is checked against our own
// decode of the same bytes: power-of-two size, the image in the top-left
// corner with opaque white keyed out, transparent black elsewhere.
//
// The mutation knows PNG's structure: the decoder checks every chunk's
// checksum, so a changed image header would almost never get past it. After
// libFuzzer's own change, a PNG input may get a header size around the limits
// or far past them, and most get every checksum put right; so a file that
// announces gigabytes reaches the loader's limits, and anything past them
// reaches the decoder (where -rss_limit_mb and -timeout make it a finding).
#include <SDL.h>
#include <SDL_image.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz_stdin.h"
#include "fuzz_tree.h"
#include "system/formats/asset_limits.h"
#include "system/formats/png_check.h"
#include "platform/video/render.h"
#include "platform/video/render_internal.h"
#include "platform/video/texture.h"
#include "platform/video/window.h"

namespace {

constexpr int MAX_SIDE = static_cast<int>(PLAT_IMAGE_MAX_SIDE);
// Pixels are compared only for textures up to this many texels, to keep runs fast.
constexpr int MAX_COMPARED_TEXELS = 1024 * 1024;

PlatDevice* g_device = nullptr;
std::string g_imagePath;

intptr_t FuzzWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

int PowerOfTwoAtLeast(int value)
{
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// The texture's texels as ARGB, copied through a target texture of its size.
bool ReadTexels(PlatTexture* texture, int width, int height, std::vector<uint32_t>& texels)
{
    SDL_Renderer* renderer = PlatSdlRenderer(g_device);
    SDL_Texture* source = PlatSdlTexture(texture);
    SDL_Texture* copy = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (copy == nullptr)
        return false;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, copy);
    SDL_BlendMode mode;
    SDL_GetTextureBlendMode(source, &mode);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    bool read = SDL_RenderCopy(renderer, source, nullptr, nullptr) == 0 &&
                SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, texels.data(), width * 4) == 0;
    SDL_SetTextureBlendMode(source, mode);
    SDL_SetRenderTarget(renderer, target);
    SDL_DestroyTexture(copy);
    return read;
}

void CompareTexels(SDL_Surface* image, PlatTexture* texture, int width, int height)
{
    std::vector<uint32_t> texels;
    if (!ReadTexels(texture, width, height, texels))
        return;  // no room for the copy: nothing to compare
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < width; ++x) {
            uint32_t expected = 0;
            if (x < image->w && y < image->h)
                expected = row[x] == 0xFFFFFFFFu ? 0u : row[x];
            uint32_t got = texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (got != expected)
                FuzzFail("texel (%d, %d) is %08X, expected %08X", x, y, got, expected);
        }
    }
}

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t PNG_HEADER_SIZES = 16;  // first chunk: length 4, "IHDR" 4, then width and height

uint32_t ReadBigEndian(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void WriteBigEndian(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

// Sizes on both sides of the limit, of what the game needs and of the
// decoder's own bounds.
uint32_t InterestingSide(std::minstd_rand& random)
{
    static constexpr uint32_t SIDES[] = {0,    1,    2,    3,     640,   1023,       1024,       1025,
                                         2047, 2048, 2049, 4000,  8192,  16384,      65535,      1000000,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    if (random() % 4 == 0)
        return static_cast<uint32_t>(random());
    return SIDES[random() % std::size(SIDES)];
}

void SetHeaderSize(uint8_t* data, size_t size, std::minstd_rand& random)
{
    if (size < 8 + 8 + 8 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return;
    switch (random() % 3) {
    case 0: WriteBigEndian(data + PNG_HEADER_SIZES, InterestingSide(random)); break;
    case 1: WriteBigEndian(data + PNG_HEADER_SIZES + 4, InterestingSide(random)); break;
    default:
        WriteBigEndian(data + PNG_HEADER_SIZES, InterestingSide(random));
        WriteBigEndian(data + PNG_HEADER_SIZES + 4, InterestingSide(random));
    }
}

// Every chunk that lies inside the bytes gets the checksum of its type and data.
void FixChecksums(uint8_t* data, size_t size)
{
    size_t at = 8;
    while (at + 12 <= size) {
        uint32_t length = ReadBigEndian(data + at);
        if (length > size - at - 12)
            return;
        uLong crc = crc32(0L, data + at + 4, static_cast<uInt>(length + 4));
        WriteBigEndian(data + at + 8 + length, static_cast<uint32_t>(crc));
        at += 12 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (size < sizeof PNG_SIGNATURE || std::memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0)
        return size;
    if (random() % 4 == 0)
        SetHeaderSize(data, size, random);
    // A few keep what the mutation left, so bad checksums stay covered too.
    if (random() % 8 != 0)
        FixChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    PlatRegisterClass(PlatWindowClass{"FuzzTexture", FuzzWindowProc});
    PlatWindow* window = PlatCreateWindow("FuzzTexture", "VOLTARINK", 640, 480);
    if (window == nullptr)
        FuzzFail("no offscreen window: %s", SDL_GetError());
    g_device = PlatCreateDevice(window, PlatDeviceKind::Software, 640, 480);
    if (g_device == nullptr)
        FuzzFail("no software device: %s", SDL_GetError());
    g_imagePath = MakeFuzzFolder("fuzz-texture") + "/image";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteBytes(g_imagePath, data, size);
    PlatTexture* texture = PlatLoadTexture(g_device, g_imagePath.c_str());

    // Our own decode of the same bytes says what the loader must have made:
    // PNG only, and only bytes that pass the structure check.
    SDL_Surface* decoded = nullptr;
    if (PlatPngLooksSound(data, size)) {
        SDL_RWops* source = SDL_RWFromConstMem(data, static_cast<int>(size));
        decoded = IMG_LoadPNG_RW(source);
        SDL_RWclose(source);
    }
    SDL_Surface* image = decoded ? SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(decoded);
    bool loadable = image != nullptr && image->w > 0 && image->h > 0 && image->w <= MAX_SIDE && image->h <= MAX_SIDE;

    if (texture == nullptr) {
        // Only a texture the renderer itself refuses may fail after a good decode
        // (0 means the renderer has no limit).
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(PlatSdlRenderer(g_device), &info);
        bool fits = (info.max_texture_width == 0 || PowerOfTwoAtLeast(image->w) <= info.max_texture_width) &&
                    (info.max_texture_height == 0 || PowerOfTwoAtLeast(image->h) <= info.max_texture_height);
        if (loadable && fits)
            FuzzFail("a %dx%d image was decoded but not loaded", image->w, image->h);
        SDL_FreeSurface(image);
        return 0;
    }
    if (!loadable)
        FuzzFail("a texture was made from bytes that do not decode to a usable image");
    int width = 0, height = 0;
    PlatTextureSize(texture, &width, &height);
    if (width != PowerOfTwoAtLeast(image->w) || height != PowerOfTwoAtLeast(image->h))
        FuzzFail("a %dx%d image gave a %dx%d texture", image->w, image->h, width, height);
    if (static_cast<long long>(width) * height <= MAX_COMPARED_TEXELS)
        CompareTexels(image, texture, width, height);
    SDL_FreeSurface(image);
    PlatDestroyTexture(texture);
    return 0;
}
