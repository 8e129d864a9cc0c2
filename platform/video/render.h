// The render device: a 640 x 480 back buffer drawn with textured triangle
// strips and presented stretched over the window's client area.
#pragma once

#include <cstdint>

#include "platform/video/vertex.h"

struct PlatWindow;
struct PlatDevice;
struct PlatTexture;

enum class PlatDeviceKind {
    Hardware,        // an accelerated renderer
    HardwareSecond,  // whatever renderer SDL offers next, accelerated or not
    Software,        // the software rasteriser, always present
};


struct PlatGraphics;

// The graphics system itself (the video subsystem); null when it cannot start.
PlatGraphics* PlatCreateGraphics();
void PlatReleaseGraphics(PlatGraphics* graphics);
// Whether the display answers a mode query.
bool PlatQueryDisplayMode(PlatWindow* window);

PlatDevice* PlatCreateDevice(PlatWindow* window, PlatDeviceKind kind, int backWidth, int backHeight);
void PlatDestroyDevice(PlatDevice* device);
// The SDL renderer's name, for tests and diagnostics.
const char* PlatDeviceRendererName(PlatDevice* device);

void PlatDeviceClear(PlatDevice* device, uint32_t argb);
bool PlatBeginScene(PlatDevice* device);
void PlatEndScene(PlatDevice* device);
void PlatPresent(PlatDevice* device);

// Binds a texture (null: none) for the following strips.
void PlatSetTexture(PlatDevice* device, PlatTexture* texture);
// Draws a triangle strip, alpha-blended, sampled nearest; untextured strips use
// the vertex colour alone.
void PlatDrawTriangleStrip(PlatDevice* device, const PlatVertex* vertices, int count);

// How many frames have gone to the window. Drawing calls are recorded and
// compared with the frame the window shows: only the areas where they differ
// are drawn and presented again, and a frame with no difference (window not
// exposed or resized since) is not presented at all.
uint64_t PlatPresentCount(PlatDevice* device);

// Copies the back buffer out as ARGB pixels, backWidth * backHeight of them.
bool PlatReadBackBuffer(PlatDevice* device, uint32_t* argbPixels);
// For tests of the partial redraw: what the window shows (software path, a
// window of the back buffer's size), and the current frame drawn whole from
// its clear into a scratch buffer. False where that cannot be had.
bool PlatReadWindow(PlatDevice* device, uint32_t* argbPixels);
bool PlatRedrawWholeFrame(PlatDevice* device, uint32_t* argbPixels);
