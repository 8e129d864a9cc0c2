// Whole-file reads and writes that every reader of an untrusted file shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FileRead {
    Ok,          // bytes holds the file, or its first `most` bytes when it is longer
    CannotOpen,  // errno says why
    NotRegular,  // a folder, FIFO, device or socket under the name
    ReadFailed,  // errno says why
};

// Reads the regular file at path, at most `most` bytes of it: ask for one byte
// more than the largest acceptable file to tell a longer one apart. Kind and
// size are those of the file opened, not of whatever the name meant a moment
// earlier, and a FIFO or device under the name does not block the open. The
// buffer grows with what is read, never with what the file claims.
FileRead ReadRegularFile(const char* path, size_t most, std::vector<unsigned char>* bytes);

// Writes all of bytes to fd, again after an interrupted write; false (errno
// set) when the file takes no more.
bool WriteAll(int fd, const void* bytes, size_t size);

// Reads exactly `size` bytes at byte `at` of fd, again after an interrupted
// read; false when the file ends first or cannot be read.
bool ReadAllAt(int fd, void* into, size_t size, int64_t at);
