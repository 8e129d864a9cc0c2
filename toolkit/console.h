// Console and stream helpers shared by the toolkit's programs.
#pragma once

#include <cstddef>
#include <cstdio>

// Waits for one key press read straight from the controlling terminal, raw and
// without echo. Returns at once when there is no terminal, when it is disabled,
// or at the terminal's end of input. Returns the byte read, or -1.
int WaitConsoleKey();

// The game has no console: it turns the direct keyboard reads off.
void SetConsoleKeyboardEnabled(bool enabled);

// Drops whatever stdio has buffered from the stream (not what the device still holds).
void DiscardInput(FILE* stream);

// Seeks the stream to its start; no effect on a terminal or a pipe. Output is
// flushed first so that nothing buffered lands after the seek.
void RewindStream(FILE* stream);

// Reads one line like fgets: at most size - 1 characters, the line end kept when
// it fits. At the end of input the buffer is left as it was and false is returned.
bool ReadLine(char* buffer, std::size_t size, FILE* stream);

// Streams the toolkit opens on its work files. The maintenance step closes every
// one still open; the standard streams are never in this list.
FILE* OpenTracked(const char* name, const char* mode);
int CloseTracked(FILE* stream);
void CloseAllTracked();
