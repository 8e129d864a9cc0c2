#include "graphics/quad.h"

#include "graphics/graphics.h"
#include "platform/video/render.h"
#include "platform/video/texture.h"

PlatTexture* g_textures[TEXTURE_SLOT_COUNT];
QuadVertex g_quadVertices[4];

static_assert(sizeof(QuadVertex) == sizeof(PlatVertex));

namespace {

constexpr uint32_t QUAD_DIFFUSE = 0xFFFFFFFF;  // opaque white: an unloaded slot draws white

// The file as it was when a slot's load last failed. Decoding a broken file
// again every frame would cost the frame and repeat the decoder's complaint;
// a file that appears or is replaced has a new stamp and is tried at once.
struct FailedLoad {
    bool failed = false;
    PlatFileStamp stamp;
};
FailedLoad g_failedLoads[TEXTURE_SLOT_COUNT];

void LoadSlot(int16_t slot, const char* fileName)
{
    PlatFileStamp stamp = PlatStampFile(fileName);
    FailedLoad& last = g_failedLoads[slot];
    if (last.failed && last.stamp == stamp)
        return;
    g_textures[slot] = PlatLoadTexture(g_d3dDevice, fileName);
    last = {g_textures[slot] == nullptr, stamp};
}

void SetVertex(QuadVertex* vertex, float x, float y, float u, float v, uint32_t diffuse)
{
    *vertex = QuadVertex{x, y, 0.0f, 1.0f, diffuse, u, v};
}

// Triangle-strip order: top left, top right, bottom left, bottom right.
void DrawQuad(PlatTexture* texture, QuadVertex* quad, float x, float width, float y, float height, float uMax,
              float vMax, uint32_t diffuse)
{
    SetVertex(&quad[0], x, y, 0.0f, 0.0f, diffuse);
    SetVertex(&quad[1], x + width, y, uMax, 0.0f, diffuse);
    SetVertex(&quad[2], x, y + height, 0.0f, vMax, diffuse);
    SetVertex(&quad[3], x + width, y + height, uMax, vMax, diffuse);
    PlatVertex strip[4];
    for (int i = 0; i < 4; ++i) {
        const QuadVertex& q = quad[i];
        strip[i] = PlatVertex{q.x, q.y, q.z, q.rhw, q.diffuse, q.u, q.v};
    }
    PlatSetTexture(g_d3dDevice, texture);
    PlatDrawTriangleStrip(g_d3dDevice, strip, 4);
}

}  // namespace

void DrawTexturedQuad(int16_t slot, const char* fileName, float x, float width, float y, float height,
                      float uMax, float vMax)
{
    if (slot < 0 || slot >= TEXTURE_SLOT_COUNT || !g_d3dDevice)
        return;
    // A slot keeps the first image it loaded; an empty slot tries again on a
    // later call once its file has changed.
    if (!g_textures[slot] && fileName)
        LoadSlot(slot, fileName);
    DrawQuad(g_textures[slot], g_quadVertices, x, width, y, height, uMax, vMax, QUAD_DIFFUSE);
}

void DrawShade(float x, float width, float y, float height, uint32_t argb)
{
    if (!g_d3dDevice)
        return;
    // Its own vertices: the designed quad record keeps the last textured quad.
    QuadVertex quad[4];
    DrawQuad(nullptr, quad, x, width, y, height, 0.0f, 0.0f, argb);
}

void ClearTextureSlots()
{
    for (PlatTexture*& slot : g_textures)
        slot = nullptr;
    for (FailedLoad& failed : g_failedLoads)
        failed = {};
}

void ReleaseTextureSlots()
{
    for (PlatTexture*& slot : g_textures) {
        if (slot) {
            PlatDestroyTexture(slot);
            slot = nullptr;
        }
    }
    for (FailedLoad& failed : g_failedLoads)
        failed = {};
}
