// Fonts chosen by face name and drawn as blended text.
#pragma once

#include <cstdint>

struct PlatDevice;
struct PlatFont;

// Finds the face through fontconfig, asking for Japanese coverage; a face that
// is not installed falls back to the closest installed one. The font is sized
// so that one line is `height` pixels tall. When no font file at all can be
// opened, the font draws only the circles "●" and "○" (the paddles and the
// puck) by itself, and one line on standard error says so, once per run.
// Null only when the text library cannot start.
PlatFont* PlatCreateFont(PlatDevice* device, int height, const char* face);
void PlatDestroyFont(PlatFont* font);
// The file the face resolved to, for diagnostics and tests; empty for the
// stand-in of a run without fonts.
const char* PlatFontFile(PlatFont* font);

// Draws UTF-8 text with its top-left corner at (left, top), clipped to the
// rectangle that ends at (right, bottom), broken into lines only at "\n".
// Rendered texts are cached by text and colour, so drawing one seen before
// allocates nothing.
void PlatDrawText(PlatFont* font, const char* text, int left, int top, int right, int bottom,
                  uint32_t argb);
