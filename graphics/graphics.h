// The graphics device of the game window and the game's five fonts.
#pragma once

#include <cstdint>

struct PlatWindow;
struct PlatGraphics;
struct PlatDevice;
struct PlatFont;

constexpr int32_t S_OK = 0;
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

constexpr int BACK_BUFFER_WIDTH = 640;
constexpr int BACK_BUFFER_HEIGHT = 480;

// Designed names kept by the port: game/designed_names.h.
extern PlatGraphics* g_d3d;
extern PlatDevice* g_d3dDevice;
extern PlatFont* g_fontGothic;  // created and released, never drawn with
extern PlatFont* g_fontTitle;   // title text and winner banner
extern PlatFont* g_fontLarge;   // the large numbers of the match screen
extern PlatFont* g_fontMedium;  // menu entries and screen labels
extern PlatFont* g_fontSmall;   // small marks on the match screen

// S_OK, or E_FAIL when no graphics system, display or device can be had.
int32_t InitGraphics(PlatWindow* window, bool windowed);
int32_t ReleaseGraphics();
