// Modal message boxes, owned by the game window.
#pragma once

#include <cstdint>

struct PlatWindow;

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_ICONWARNING = 0x30;

// Shows the box and waits for OK; the text also goes to standard error.
int PlatMessageBox(PlatWindow* owner, const char* text, const char* caption, uint32_t flags);

// Tests (and runs with VOLTARINK_MESSAGE_BOX=stderr) must never block on a
// dialog: a hook, when set, receives the box instead of the screen.
using PlatMessageBoxHook = void (*)(const char* text, const char* caption, uint32_t flags);
void PlatSetMessageBoxHook(PlatMessageBoxHook hook);
