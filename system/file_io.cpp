/*
 * Reads and writes through POSIX descriptors, retrying each call a signal interrupts.
 * ReadRegularFile opens without blocking, checks that the opened file is regular, and reads into a
 * buffer that starts at the reported size plus one and grows from what is read, never past the
 * cap.
 */
#include "system/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// What a read asks for first when the file's size says nothing useful.
constexpr size_t FIRST_READ = 64 * 1024;

FileRead CloseWith(int fd, FileRead result)
{
    // errno is saved around close, so the caller sees the error of the step that failed, not one
    // from close.
    int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

}  // namespace

FileRead ReadRegularFile(const char* path, size_t most, std::vector<unsigned char>* bytes)
{
    bytes->clear();
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FileRead::CannotOpen;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return CloseWith(fd, FileRead::NotRegular);
    // The size is only a first guess: the file may change while it is read.
    size_t guess = info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : FIRST_READ;
    // Sized one past the stat size, a whole-file read is followed by a read that returns 0 without
    // growing: a 100-byte file with most 1000 gets 101 bytes, reads 100, then sees the end.
    bytes->resize(std::min(guess, most));
    size_t got = 0;
    // At most bytes the loop stops without reading further, so a longer file returns exactly its
    // first most bytes.
    while (got < most) {
        if (got == bytes->size())
            bytes->resize(std::min(most, std::max(FIRST_READ, got * 2)));
        ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A failed read returns no partial bytes.
            bytes->clear();
            return CloseWith(fd, FileRead::ReadFailed);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    return CloseWith(fd, FileRead::Ok);
}

bool WriteAll(int fd, const void* bytes, size_t size)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, from + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes also returns false, so a file that takes nothing cannot loop
        // forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAllAt(int fd, void* into, size_t size, int64_t at)
{
    auto* to = static_cast<unsigned char*>(into);
    while (size > 0) {
        ssize_t n = pread(fd, to, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes were read.
        if (n <= 0)
            return false;
        to += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
