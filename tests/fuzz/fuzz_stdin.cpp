/*
 * Stands in for stdin with a stream that reads fed bytes from memory, and for stdout with a memory
 * buffer, so fuzz targets can drive code that reads and prints through the standard streams.
 * FeedStdin installs the reader over g_fed and RestoreStdin closes it; BeginCapture and EndCapture
 * do the same for stdout and return the text. Each pair must run in that order, once at a time,
 * because the saved stream is a single global.
 */
#include "fuzz_stdin.h"

#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes fed, how many have been read, and whether a read stops at a line end.
struct FedInput {
    std::string bytes;
    size_t position = 0;
    StdinKind kind = StdinKind::Terminal;
};

FedInput g_fed;
FILE* g_savedStdin = nullptr;
FILE* g_savedStdout = nullptr;
char* g_captured = nullptr;
size_t g_capturedSize = 0;

ssize_t ReadFed(void* cookie, char* buffer, size_t size)
{
    auto* fed = static_cast<FedInput*>(cookie);
    size_t left = fed->bytes.size() - fed->position;
    // At the end left is 0, so the read returns 0, which stdio takes as end of file.
    size_t count = size < left ? size : left;
    if (fed->kind == StdinKind::Terminal) {
        // A terminal in canonical mode hands over one line per read.
        const void* end = std::memchr(fed->bytes.data() + fed->position, '\n', count);
        if (end != nullptr)
            count = static_cast<size_t>(static_cast<const char*>(end) - (fed->bytes.data() + fed->position)) + 1;
    }
    std::memcpy(buffer, fed->bytes.data() + fed->position, count);
    fed->position += count;
    return static_cast<ssize_t>(count);
}

int SeekFed(void* cookie, off64_t* offset, int whence)
{
    auto* fed = static_cast<FedInput*>(cookie);
    off64_t base = whence == SEEK_SET ? 0
                 : whence == SEEK_CUR ? static_cast<off64_t>(fed->position)
                                      : static_cast<off64_t>(fed->bytes.size());
    off64_t target = base + *offset;
    if (target < 0)
        return -1;
    // Past the end reads as the end, as a file does.
    fed->position = static_cast<size_t>(target) < fed->bytes.size() ? static_cast<size_t>(target) : fed->bytes.size();
    *offset = target;
    return 0;
}

}  // namespace

void FeedStdin(const uint8_t* data, size_t size, StdinKind kind)
{
    g_fed.bytes.assign(reinterpret_cast<const char*>(data), size);
    g_fed.position = 0;
    g_fed.kind = kind;
    cookie_io_functions_t functions{};
    functions.read = ReadFed;
    // A terminal cannot seek: without a seek function fseek fails, as it does there.
    functions.seek = kind == StdinKind::File ? SeekFed : nullptr;
    FILE* fed = fopencookie(&g_fed, "r", functions);
    if (fed == nullptr)
        FuzzFail("fopencookie failed");
    // A second FeedStdin before RestoreStdin would overwrite the saved stream.
    g_savedStdin = stdin;
    stdin = fed;
}

void RestoreStdin()
{
    std::fclose(stdin);
    stdin = g_savedStdin;
    g_savedStdin = nullptr;
}

void BeginCapture()
{
    // Output buffered before the capture reaches the real stdout, not the buffer.
    std::fflush(stdout);
    FILE* capture = open_memstream(&g_captured, &g_capturedSize);
    if (capture == nullptr)
        FuzzFail("open_memstream failed");
    g_savedStdout = stdout;
    stdout = capture;
}

std::string EndCapture()
{
    // open_memstream sets g_captured and g_capturedSize at flush or close, so they are read only
    // after it.
    std::fclose(stdout);
    stdout = g_savedStdout;
    g_savedStdout = nullptr;
    std::string text(g_captured, g_capturedSize);
    std::free(g_captured);
    g_captured = nullptr;
    g_capturedSize = 0;
    return text;
}

void SilenceStdout()
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        FuzzFail("cannot open the null device");
}

void FuzzFail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    // Aborting lets the fuzzer record the input as a crash.
    std::abort();
}
