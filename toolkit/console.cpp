#include "toolkit/console.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

bool g_consoleKeyboardEnabled = true;

// The terminal of a key wait in progress (-1: none) and its settings before it.
volatile sig_atomic_t g_terminal = -1;
termios g_savedTerminal{};

// The signals that end the process by default and that a person at the
// terminal or a session can send while a key is awaited.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// Gives the terminal its settings back, then lets the signal do what it does
// by default (it is delivered once the handler returns).
void RestoreTerminalAndEnd(int signal)
{
    int saved = errno;
    if (g_terminal >= 0)
        tcsetattr(g_terminal, TCSANOW, &g_savedTerminal);
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    errno = saved;
}

// Catches each ending signal that is not ignored; a signal that the process
// was started ignoring stays ignored.
void CatchEndingSignals(struct sigaction* previous)
{
    struct sigaction catching{};
    catching.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&catching.sa_mask);
    for (int signal : ENDING_SIGNALS)
        sigaddset(&catching.sa_mask, signal);
    for (int n = 0; n < ENDING_SIGNAL_COUNT; ++n) {
        sigaction(ENDING_SIGNALS[n], nullptr, &previous[n]);
        if (previous[n].sa_handler != SIG_IGN)
            sigaction(ENDING_SIGNALS[n], &catching, nullptr);
    }
}

void RestoreEndingSignals(const struct sigaction* previous)
{
    for (int n = 0; n < ENDING_SIGNAL_COUNT; ++n)
        sigaction(ENDING_SIGNALS[n], &previous[n], nullptr);
}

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
    fflush(stdout);
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (tcgetattr(fd, &g_savedTerminal) != 0) {
        close(fd);
        return -1;
    }
    termios raw = g_savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The handlers go in before the terminal changes and out after it is back.
    g_terminal = fd;
    struct sigaction previous[ENDING_SIGNAL_COUNT];
    CatchEndingSignals(previous);
    tcsetattr(fd, TCSANOW, &raw);
    unsigned char byte = 0;
    ssize_t got = -1;
    do {
        got = read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    tcsetattr(fd, TCSANOW, &g_savedTerminal);
    RestoreEndingSignals(previous);
    g_terminal = -1;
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

int AddressAsInt(const void* address)
{
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}

void RewindInput(FILE* stream)
{
    RewindStream(stream);
    DiscardInput(stream);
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

bool SkipLine(FILE* stream)
{
    int c = fgetc(stream);
    if (c == EOF)
        return false;
    while (c != '\n' && c != EOF)
        c = fgetc(stream);
    return true;
}

bool ReadAnswer(char* buffer, std::size_t size, FILE* stream)
{
    if (size == 0)
        return SkipLine(stream);
    int c = fgetc(stream);
    if (c == EOF)
        return false;
    std::size_t n = 0;
    while (c != '\n' && c != EOF) {
        if (n < size - 1)
            buffer[n++] = static_cast<char>(c);
        c = fgetc(stream);
    }
    buffer[n] = '\0';
    return true;
}

bool SkipSpace(FILE* stream)
{
    int c = fgetc(stream);
    while (c != EOF && std::isspace(c))
        c = fgetc(stream);
    if (c == EOF)
        return false;
    ungetc(c, stream);
    return true;
}

bool ReadInteger(FILE* stream, long long* value)
{
    if (!SkipSpace(stream))
        return false;
    int c = fgetc(stream);
    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = fgetc(stream);
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF)
            ungetc(c, stream);
        return false;
    }
    // Accumulated as a negative number so that LLONG_MIN fits; saturates.
    long long sum = 0;
    for (; c != EOF && std::isdigit(c); c = fgetc(stream)) {
        int digit = c - '0';
        sum = sum < (LLONG_MIN + digit) / 10 ? LLONG_MIN : sum * 10 - digit;
    }
    if (c != EOF)
        ungetc(c, stream);
    *value = negative ? sum : (sum == LLONG_MIN ? LLONG_MAX : -sum);
    return true;
}

bool ReadInt32(FILE* stream, int32_t* value)
{
    long long wide = 0;
    if (!ReadInteger(stream, &wide))
        return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(wide)));
    return true;
}

bool ReadDouble(FILE* stream, double* value)
{
    if (!SkipSpace(stream))
        return false;
    char text[128];
    std::size_t n = 0;
    int c = fgetc(stream);
    int previous = 0;
    // Collects the characters a decimal floating number can hold; strtod takes
    // the longest valid prefix of them.
    while (c != EOF && n < sizeof text - 1 &&
           (std::isdigit(c) || c == '.' || c == 'e' || c == 'E' ||
            ((c == '-' || c == '+') && (n == 0 || previous == 'e' || previous == 'E')))) {
        text[n++] = static_cast<char>(c);
        previous = c;
        c = fgetc(stream);
    }
    if (c != EOF)
        ungetc(c, stream);
    text[n] = '\0';
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text)
        return false;
    *value = parsed;
    return true;
}

bool ReadWord(char* buffer, std::size_t size, FILE* stream)
{
    if (size < 2 || !SkipSpace(stream))
        return false;
    std::size_t n = 0;
    int c = fgetc(stream);
    while (c != EOF && !std::isspace(c) && n < size - 1) {
        buffer[n++] = static_cast<char>(c);
        c = fgetc(stream);
    }
    if (c != EOF)
        ungetc(c, stream);
    buffer[n] = '\0';
    return true;
}

void TrackStream(FILE* stream)
{
    TrackedStreams().push_back(stream);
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
