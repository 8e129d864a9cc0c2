// Opening and deleting the toolkit's work files, regular files only: a folder
// or a device that happens to carry a work file's name is left alone.
#pragma once

#include <cstdio>

// A tracked stream on a regular file opened for reading, or null.
FILE* OpenWorkFileForReading(const char* name);

// Deletes the name when it is a regular file. 0 on success, -1 otherwise.
int DeleteWorkFile(const char* name);
