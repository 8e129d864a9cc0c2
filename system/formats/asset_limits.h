// What the platform layer accepts from an asset file, in one place. Every
// asset is checked against these before anything is allocated by its size or
// handed to a decoder; a file past a limit fails to load the way a missing
// file does, and the game goes on without it.
//
// Each limit is picked from what the game's own assets need, with room to
// spare, and from what the libraries behind the loader handle without
// stalling the frame or asking for memory by the file's word.
#pragma once

#include <cstddef>
#include <cstdint>

// Images (PNG only). The game's largest image is 640 x 384 and its largest
// texture 1024 x 512; a texture is the image rounded up to powers of two, and
// a load holds the decoded image, its keyed copy and the texture at once.
constexpr size_t PLAT_IMAGE_MAX_FILE_BYTES = size_t{8} << 20;  // ours are a few kilobytes
// Width and height each, read from the PNG header before decoding: twice what
// the game needs, so a texture is at most 2048 x 2048 (16 MB a copy).
constexpr uint32_t PLAT_IMAGE_MAX_SIDE = 2048;
