// Fonts chosen by face name and drawn as blended text.
#pragma once

#include <cstdint>

struct PlatDevice;
struct PlatFont;

// Finds the face through fontconfig, asking for Japanese coverage; a face that
// is not installed falls back to the closest installed one. The font is sized
// so that one line is `height` pixels tall. Null when no font can be opened.
PlatFont* PlatCreateFont(PlatDevice* device, int height, const char* face);
void PlatDestroyFont(PlatFont* font);
// The file the face resolved to, for diagnostics and tests.
const char* PlatFontFile(PlatFont* font);

// Draws UTF-8 text with its top-left corner at (left, top), clipped to the
// rectangle that ends at (right, bottom), broken into lines only at "\n".
// Rendered texts are cached by text and colour, so drawing one seen before
// allocates nothing.
void PlatDrawText(PlatFont* font, const char* text, int left, int top, int right, int bottom,
                  uint32_t argb);
