// A private temp folder per fuzz process, removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh folder under $TMPDIR (or /tmp) and returns its resolved path;
// the folder and all it holds are removed at exit.
std::string MakeFuzzFolder(const char* name);

// Writes the bytes to a new file (replacing an old one); stops the process on failure.
void WriteBytes(const std::string& path, const void* data, size_t size);
void WriteText(const std::string& path, const std::string& text);
