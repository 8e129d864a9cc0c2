// The word list entry on arbitrary lines. The first byte picks the list's slot
// count (1 to 256); the rest is standard input as typed at a terminal.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_stdin.h"
#include "toolkit/driver.h"
#include "toolkit/run_state.h"
#include "toolkit/word_list.h"

namespace {

constexpr size_t LINE_KEPT = 255;
// Marks the slots past the list's end: none of them may change.
char g_untouchable;

// The line as the entry step sees it: up to the line end, at most 255
// characters kept, and a NUL byte ends the text.
std::string TypedLine(const uint8_t* data, size_t size, size_t* lineEnd)
{
    const void* newline = std::memchr(data, '\n', size);
    *lineEnd = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - data) : size;
    size_t kept = *lineEnd < LINE_KEPT ? *lineEnd : LINE_KEPT;
    std::string line(reinterpret_cast<const char*>(data), kept);
    return line.substr(0, line.find('\0'));
}

std::vector<std::string> SplitAtBlanks(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int slotCount = 1 + data[0];
    ++data;
    --size;

    char* argv[ARGUMENT_SLOTS] = {};
    for (int k = slotCount; k < ARGUMENT_SLOTS; ++k)
        argv[k] = &g_untouchable;

    FeedStdin(data, size, StdinKind::Terminal);
    int32_t count = AppendObject(argv, slotCount);
    int next = std::fgetc(stdin);
    RestoreStdin();

    size_t lineEnd = 0;
    std::string line = TypedLine(data, size, &lineEnd);
    // What stays unread is the next line: the rest of this one is dropped.
    int expectedNext = lineEnd + 1 < size ? data[lineEnd + 1] : EOF;
    if (next != expectedNext)
        FuzzFail("next byte after the line: %d, expected %d", next, expectedNext);

    for (int k = slotCount; k < ARGUMENT_SLOTS; ++k) {
        if (argv[k] != &g_untouchable)
            FuzzFail("slot %d past the list's %d slots was written", k, slotCount);
    }
    if (line == "exit") {
        if (count != -1)
            FuzzFail("\"exit\" gave %d", count);
        for (int k = 0; k < slotCount; ++k) {
            if (argv[k] != nullptr)
                FuzzFail("\"exit\" filled slot %d", k);
        }
        return 0;
    }

    std::vector<std::string> words = SplitAtBlanks(line);
    if (words.size() > static_cast<size_t>(slotCount))
        words.resize(static_cast<size_t>(slotCount));
    if (count < 0 || count != static_cast<int32_t>(words.size()))
        FuzzFail("%d words stored, expected %zu", count, words.size());
    if (count > 128)
        FuzzFail("%d words from one line of at most 255 characters", count);
    for (int32_t k = 0; k < count; ++k) {
        const char* word = argv[k];
        if (word == nullptr)
            FuzzFail("slot %d is empty", k);
        size_t length = std::strlen(word);
        if (length == 0 || length > LINE_KEPT || std::strchr(word, ' ') != nullptr)
            FuzzFail("slot %d holds a malformed word of %zu bytes", k, length);
        if (words[static_cast<size_t>(k)] != word)
            FuzzFail("slot %d holds \"%s\", expected \"%s\"", k, word, words[static_cast<size_t>(k)].c_str());
    }
    for (int32_t k = count; k < slotCount; ++k) {
        if (argv[k] != nullptr)
            FuzzFail("slot %d after the last word is filled", k);
    }
    // Freed here: the list release also rewinds standard output, which is the fuzzer's log.
    for (int32_t k = 0; k < count; ++k)
        std::free(argv[k]);
    return 0;
}
