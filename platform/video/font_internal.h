// Shared between the platform layer's own files only: fonts for the layer's
// own windows beside the game's (the warning box), found as the game's are.
#pragma once

#include <SDL_ttf.h>

// The face fontconfig matches for `face`, asked for Japanese coverage, opened
// so that one line is `height` pixels tall; null when no font file can be
// opened. Close it with PlatCloseSizedFont, which ends the text library when
// the last font of the process goes.
TTF_Font* PlatOpenSizedFont(const char* face, int height);
void PlatCloseSizedFont(TTF_Font* font);
