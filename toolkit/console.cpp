#include "toolkit/console.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

bool g_consoleKeyboardEnabled = true;

std::vector<FILE*>& TrackedStreams()
{
    static std::vector<FILE*> streams;
    return streams;
}

}  // namespace

void SetConsoleKeyboardEnabled(bool enabled)
{
    g_consoleKeyboardEnabled = enabled;
}

int WaitConsoleKey()
{
    if (!g_consoleKeyboardEnabled)
        return -1;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return -1;
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    unsigned char byte = 0;
    ssize_t got = read(fd, &byte, 1);
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    return got == 1 ? byte : -1;
}

void DiscardInput(FILE* stream)
{
    __fpurge(stream);
}

void RewindStream(FILE* stream)
{
    fflush(stream);
    // A terminal or a pipe cannot seek; fseek then fails and changes nothing.
    if (fseek(stream, 0, SEEK_SET) == 0)
        clearerr(stream);
}

bool ReadLine(char* buffer, std::size_t size, FILE* stream)
{
    if (size < 2)
        return false;
    int c = fgetc(stream);
    if (c == EOF)
        return false;
    std::size_t n = 0;
    for (;;) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n' || n == size - 1)
            break;
        c = fgetc(stream);
        if (c == EOF)
            break;
    }
    buffer[n] = '\0';
    return true;
}

FILE* OpenTracked(const char* name, const char* mode)
{
    FILE* stream = fopen(name, mode);
    if (stream)
        TrackedStreams().push_back(stream);
    return stream;
}

int CloseTracked(FILE* stream)
{
    auto& streams = TrackedStreams();
    streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
    return fclose(stream);
}

void CloseAllTracked()
{
    auto& streams = TrackedStreams();
    for (FILE* stream : streams)
        fclose(stream);
    streams.clear();
}
