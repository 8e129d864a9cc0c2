// The image-name exercise: a typed name becomes a work file that is measured,
// written, emptied and deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t IMAGE_NAME_SIZE = 256;

extern FILE* g_imageFile;

int32_t RunImageNameMenu();

// The image file for a typed name: a plain name inside the work folder, cut to
// 8 characters with ".jpg" added. False for an empty name or one holding "/"
// or "..", which gets no file at all.
bool MakeImageFileName(const char* typed, char* fileName, size_t fileNameSize);
