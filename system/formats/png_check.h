// The structure check every PNG passes before a decoder sees it.
#pragma once

#include <cstddef>

// Whether the bytes are a PNG whose chunks all lie inside them, starting with
// an image header within the size limits of asset_limits.h and ending with
// IEND: the decoders can hang, or ask for gigabytes, on a few damaged bytes.
bool PlatPngLooksSound(const unsigned char* bytes, size_t size);
