// The vertex that the render device and its draw list share.
#pragma once

#include <cstdint>

// A pre-transformed vertex: screen pixels, colour and texture coordinates.
struct PlatVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // ARGB
    float u, v;
};
