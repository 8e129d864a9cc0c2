#include "platform/video/png_file.h"

#include <SDL_image.h>

#include <vector>

#include "system/file_io.h"
#include "system/formats/png_check.h"

SDL_Surface* PlatLoadPngFile(const char* path, size_t maxFileBytes)
{
    // Only PNG, and only one whose chunks all lie inside the file and whose
    // header's size is within the limits: the decoders behind a guess at the
    // format can hang, or ask for gigabytes, on a few damaged bytes, and a
    // well-formed header can still announce an image of gigabytes. One byte
    // past the limit is asked for to tell a longer file apart.
    std::vector<unsigned char> bytes;
    if (ReadRegularFile(path, maxFileBytes + 1, &bytes) != FileRead::Ok || bytes.size() > maxFileBytes ||
        !PlatPngLooksSound(bytes.data(), bytes.size()))
        return nullptr;
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* image = source ? IMG_LoadPNG_RW(source) : nullptr;
    if (source)
        SDL_RWclose(source);
    return image;
}
