#include "graphics/graphics.h"

#include <cstdio>

#include "platform/video/font.h"
#include "platform/video/render.h"
#include "platform/video/window.h"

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

// Leaves plain words for the user as the platform's last error, with what
// the platform itself reported since the start of InitGraphics, if anything.
int32_t Fail(const char* words)
{
    char why[512];
    const char* detail = PlatLastError();
    if (detail && *detail)
        std::snprintf(why, sizeof why, "%s (%s)", words, detail);
    else
        std::snprintf(why, sizeof why, "%s", words);
    PlatSetLastError(why);
    return E_FAIL;
}

}  // namespace

int32_t InitGraphics(PlatWindow* window, bool /*windowed: the game always runs in a window*/)
{
    // Without a window there is nothing to draw into, and the platform has
    // already said why there is none.
    if (!window)
        return E_FAIL;
    PlatSetLastError("");
    g_d3d = PlatCreateGraphics();
    if (!g_d3d)
        return Fail("the video system does not start");
    if (!PlatQueryDisplayMode(window))
        return Fail("the display does not report its mode");
    for (PlatDeviceKind kind : DEVICE_KINDS) {
        g_d3dDevice = PlatCreateDevice(window, kind, BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT);
        if (g_d3dDevice)
            break;
    }
    if (!g_d3dDevice)
        return Fail("no renderer: neither an accelerated nor the software renderer can draw into the window");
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
