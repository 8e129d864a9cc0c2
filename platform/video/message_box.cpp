#include "platform/video/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/video/warning_box.h"
#include "platform/video/window_internal.h"

namespace {
PlatMessageBoxHook g_messageBoxHook = nullptr;
}

void PlatSetMessageBoxHook(PlatMessageBoxHook hook)
{
    g_messageBoxHook = hook;
}

int PlatMessageBox(PlatWindow* owner, const char* text, const char* caption, uint32_t flags)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    if (g_messageBoxHook) {
        g_messageBoxHook(text, caption, flags);
        return 1;
    }
    const char* mode = std::getenv("VOLTARINK_MESSAGE_BOX");
    if (mode && std::strcmp(mode, "stderr") == 0)
        return 1;
    // Our own box first: SDL's draws with the X server's core fonts, which
    // show Japanese as nothing or as garbage, or shows nothing at all.
    if (PlatShowWarningBox(owner, text, caption, (flags & MB_ICONWARNING) == MB_ICONWARNING) !=
        PlatWarningBoxAnswer::CannotShow)
        return 1;  // IDOK, answered or, with nobody to see it, the line above is all
    Uint32 sdlFlags = (flags & MB_ICONWARNING) ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(sdlFlags, caption, text, PlatSdlWindow(owner));
    return 1;  // IDOK
}
