#include "graphics/quad.h"

#include "platform/texture.h"

// Placeholder until the textured quads land.
PlatTexture* g_textures[TEXTURE_SLOT_COUNT];
QuadVertex g_quadVertices[4];

void DrawTexturedQuad(int16_t, const char*, float, float, float, float, float, float) {}

void ClearTextureSlots()
{
    for (PlatTexture*& slot : g_textures)
        slot = nullptr;
}

void ReleaseTextureSlots()
{
    for (PlatTexture*& slot : g_textures) {
        if (slot) {
            PlatDestroyTexture(slot);
            slot = nullptr;
        }
    }
}
