// Screen-space textured quads drawn from three lazily loaded texture slots.
#pragma once

#include <cstdint>

struct PlatTexture;

constexpr int TEXTURE_SLOT_COUNT = 3;

// A pre-transformed vertex, 28 bytes, fields in this order.
struct QuadVertex {
    float x;
    float y;
    float z;
    float rhw;
    uint32_t diffuse;
    float u;
    float v;
};
static_assert(sizeof(QuadVertex) == 28);

// Position with rhw, a diffuse colour, one set of texture coordinates.
constexpr uint32_t QUAD_FVF = 0x144;

extern PlatTexture* g_textures[TEXTURE_SLOT_COUNT];
extern QuadVertex g_quadVertices[4];

// Note the argument order: x, width, y, height. The slot loads fileName on its
// first draw and keeps that image for good; a failed load is retried on a
// later call once the file has changed (appeared, replaced, resized or
// modified), and the quad is drawn untextured meanwhile.
void DrawTexturedQuad(int16_t slot, const char* fileName, float x, float width, float y, float height,
                      float uMax, float vMax);

// An untextured rectangle of one colour, blended by its alpha: a shade under
// words drawn over the scene.
void DrawShade(float x, float width, float y, float height, uint32_t argb);

// Empties every slot (at game start) / releases every loaded slot (at game end).
void ClearTextureSlots();
void ReleaseTextureSlots();
