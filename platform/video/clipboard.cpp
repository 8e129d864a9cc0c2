/*
 * Wraps SDL's clipboard for desktop video drivers only. Setting text writes it straight through,
 * while pasting takes two steps: PlatNotePasteKey raises a flag that the next PlatTakePastedText
 * consumes before it reads the clipboard.
 */
#include "platform/video/clipboard.h"

#include <SDL.h>

#include <cstring>

namespace {

bool g_pasteWanted = false;

}  // namespace

namespace {

// The offscreen and dummy drivers keep a clipboard nobody else can read.
bool DesktopClipboard()
{
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

bool PlatSetClipboardText(const char* text)
{
    return DesktopClipboard() && SDL_SetClipboardText(text) == 0;
}

void PlatNotePasteKey()
{
    g_pasteWanted = true;
}

size_t PlatTakePastedText(char* out, size_t size)
{
    if (!g_pasteWanted || size == 0)
        return 0;
    // Cleared before the clipboard is checked, so one key press yields at most one attempt.
    g_pasteWanted = false;
    if (!DesktopClipboard() || !SDL_HasClipboardText())
        return 0;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return 0;
    size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    SDL_free(text);
    return length;
}
