// The desktop's clipboard, for codes that players hand each other in a chat:
// one the game puts there, and one the player pastes into the window with
// Ctrl+V or Shift+Insert.
#pragma once

#include <cstddef>

// False when the window system keeps no clipboard (or no window is open).
bool PlatSetClipboardText(const char* text);
// Once per paste in the window: the clipboard's text, cut to size - 1 bytes
// and NUL-terminated; 0 when nothing was pasted since the last call or the
// clipboard was empty.
size_t PlatTakePastedText(char* out, size_t size);

// For the message queue: the player asked to paste.
void PlatNotePasteKey();
