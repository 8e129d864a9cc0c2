/*
 * Walks a PNG's chunks without decoding them, each being a 4-byte length, a 4-byte type, the data
 * and a 4-byte CRC. The first must be a 13-byte IHDR whose width and height lie within
 * PLAT_IMAGE_MAX_SIDE, and the walk succeeds at the first IEND.
 */
#include "system/formats/png_check.h"

#include <cstdint>
#include <cstring>

#include "system/formats/asset_limits.h"

namespace {

uint32_t BigEndian32(const unsigned char* bytes)
{
    // Big-endian: bytes 00 00 02 80 give 640.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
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
        // Written as a subtraction so a huge length cannot overflow; the loop condition keeps size
        // - at - 12 from going below zero.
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
        // Bytes after IEND are not looked at, and no CRC is checked.
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    // Running out of bytes before IEND fails.
    return false;
}
