// Standard input and output of the toolkit, redirected for one fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class StdinKind {
    Terminal,  // one line per read and no seeking, as a person types at a terminal
    File,      // everything at once and seekable, as a file given with "<"
};

// Makes `stdin` read a copy of the bytes; the stream it replaces is kept aside.
void FeedStdin(const uint8_t* data, size_t size, StdinKind kind);
// Closes the fed stream and puts the previous one back.
void RestoreStdin();

// Collects what is written to `stdout` until EndCapture, which returns it.
void BeginCapture();
std::string EndCapture();

// Sends `stdout` to the null device for the rest of the process.
void SilenceStdout();

// Stops the process with a message when a checked property does not hold;
// libFuzzer then keeps the input that did it.
[[noreturn]] void FuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
