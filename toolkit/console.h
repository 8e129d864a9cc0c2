// Console and stream helpers shared by the toolkit's programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Waits for one key press read straight from the controlling terminal, raw and
// without echo. Returns at once when there is no terminal, when it is disabled,
// or at the terminal's end of input. Returns the byte read, or -1. Standard
// output is flushed first, so that the question is on the screen. Ctrl-C,
// Ctrl-\, SIGTERM and SIGHUP during the wait end the process as they would
// anyway, but only after the terminal has its settings back.
int WaitConsoleKey();

// The game has no console: it turns the direct keyboard reads off.
void SetConsoleKeyboardEnabled(bool enabled);

// Drops whatever stdio has buffered from the stream (not what the device still holds).
void DiscardInput(FILE* stream);

// Seeks the stream to its start; no effect on a terminal or a pipe. Output is
// flushed first so that nothing buffered lands after the seek.
void RewindStream(FILE* stream);

// Rewinds an input stream and drops whatever its buffer still holds; a
// terminal or a pipe keeps its place and only loses the buffer.
void RewindInput(FILE* stream);

// What "%d" shows of an address: its low 32 bits as a signed number.
int AddressAsInt(const void* address);

// Reads one line like fgets: at most size - 1 characters, the line end kept when
// it fits. At the end of input the buffer is left as it was and false is returned.
bool ReadLine(char* buffer, std::size_t size, FILE* stream);

// Reads one typed line as an answer: keeps at most size - 1 characters without
// the line end and drops the rest of the line. At the end of input (nothing
// read) the buffer is left as it was and false is returned.
bool ReadAnswer(char* buffer, std::size_t size, FILE* stream);

// Reads and ignores the rest of one line; false at the end of input.
bool SkipLine(FILE* stream);

// scanf-like reads of one value, bounded: blanks and line ends are skipped
// first, then the longest prefix of the value's form is taken. The character
// that ends the value is left in the stream. When no value can be read the
// target is left as it was and false is returned; feof tells the end of input.
// Out-of-range integers saturate.
bool ReadInteger(FILE* stream, long long* value);
bool ReadDouble(FILE* stream, double* value);
// "%d": the integer's low 32 bits, as the C library's scanf stores it.
bool ReadInt32(FILE* stream, int32_t* value);
// Like "%s": the next word, at most size - 1 characters of it.
bool ReadWord(char* buffer, std::size_t size, FILE* stream);
// Skips blanks and line ends and leaves the next character in the stream, as
// a conversion that matches nothing does; false at the end of input.
bool SkipSpace(FILE* stream);

// Streams the toolkit opens on its work files (see OpenWorkFile). The
// maintenance step closes every one still open; the standard streams are never
// in this list.
void TrackStream(FILE* stream);
int CloseTracked(FILE* stream);
void CloseAllTracked();
