// Shared between the platform layer's own files (and the tests that look at
// the box): the layer's own warning box, a small window drawn with the same
// Japanese-capable font as the game's texts, so the designed Japanese reads
// right whatever fonts the X server has and whatever the locale.
#pragma once

#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatWindow;

// Asked with Japanese coverage, "sans-serif" finds the face the game's own
// face names resolve to (IPAGothic on Debian), one line 16 pixels tall.
constexpr const char* WARNING_BOX_FACE = "sans-serif";
constexpr int WARNING_BOX_LINE_HEIGHT = 16;
// Lines are broken to this width; texts and captions are cut to these bounds.
constexpr int WARNING_BOX_TEXT_WIDTH = 420;
constexpr size_t WARNING_BOX_MOST_LINES = 16;
constexpr size_t WARNING_BOX_MOST_CHARACTERS = 600;
constexpr size_t WARNING_BOX_MOST_CAPTION = 80;
// The text is drawn blended in ink on paper.
constexpr uint32_t WARNING_BOX_PAPER = 0xF0F0F0;
constexpr uint32_t WARNING_BOX_INK = 0x000000;

enum class PlatWarningBoxAnswer {
    Answered,    // shown, and the player answered OK
    NoDisplay,   // nobody could see it: nothing shown
    CannotShow,  // no font or no window for it: nothing shown
};

// Shows the box centred over the owner (on the screen without one) and waits
// until the player answers: Enter, Space or Esc, a click on OK, or closing
// it. Events for other windows that come meanwhile are put back on SDL's
// queue afterwards, so a close request still ends the game.
PlatWarningBoxAnswer PlatShowWarningBox(PlatWindow* owner, const char* text, const char* caption,
                                        bool warningIcon);

// The lines the box shows for the text in the font: cleaned, cut and wrapped.
std::vector<std::string> PlatWarningBoxLines(TTF_Font* font, const char* text);
