#include "graphics/graphics.h"

#include "platform/font.h"
#include "platform/render.h"

PlatGraphics* g_d3d = nullptr;
PlatDevice* g_d3dDevice = nullptr;
PlatFont* g_fontGothic = nullptr;
PlatFont* g_fontTitle = nullptr;
PlatFont* g_fontLarge = nullptr;
PlatFont* g_fontMedium = nullptr;
PlatFont* g_fontSmall = nullptr;

namespace {

struct FontSetup {
    PlatFont** font;
    int height;
    const char* face;
};

// Creation order matters only for release symmetry; faces are the design's own.
const FontSetup FONT_SETUPS[] = {
    {&g_fontGothic, 18, "ＭＳ ゴシック"},
    {&g_fontTitle, 108, "HG創英角ﾎﾟｯﾌﾟ体"},
    {&g_fontLarge, 72, "Leelawadee"},
    {&g_fontMedium, 36, "Leelawadee"},
    {&g_fontSmall, 18, "Leelawadee"},
};

// Tried in order until one device can be made.
const PlatDeviceKind DEVICE_KINDS[] = {
    PlatDeviceKind::Hardware,
    PlatDeviceKind::HardwareSecond,
    PlatDeviceKind::Software,
};

}  // namespace

int32_t InitGraphics(PlatWindow* window, bool /*windowed: the game always runs in a window*/)
{
    g_d3d = PlatCreateGraphics();
    if (!g_d3d)
        return E_FAIL;
    if (!PlatQueryDisplayMode(window))
        return E_FAIL;
    for (PlatDeviceKind kind : DEVICE_KINDS) {
        g_d3dDevice = PlatCreateDevice(window, kind, BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT);
        if (g_d3dDevice)
            break;
    }
    if (!g_d3dDevice)
        return E_FAIL;
    // Blending, no culling and nearest sampling are fixed properties of the device.
    for (const FontSetup& setup : FONT_SETUPS)
        *setup.font = PlatCreateFont(g_d3dDevice, setup.height, setup.face);
    return S_OK;
}

int32_t ReleaseGraphics()
{
    for (const FontSetup& setup : FONT_SETUPS) {
        if (*setup.font) {
            PlatDestroyFont(*setup.font);
            *setup.font = nullptr;
        }
    }
    if (g_d3dDevice) {
        PlatDestroyDevice(g_d3dDevice);
        g_d3dDevice = nullptr;
    }
    if (g_d3d) {
        PlatReleaseGraphics(g_d3d);
        g_d3d = nullptr;
    }
    return S_OK;
}
