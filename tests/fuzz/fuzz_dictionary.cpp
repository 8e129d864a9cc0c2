// The dictionary's look-up prompt on arbitrary input typed at a terminal. Its
// whole output is compared with what the word list says each line must give.
#include <cstring>
#include <string>

#include "fuzz_stdin.h"
#include "toolkit/dictionary.h"
#include "toolkit/driver.h"
#include "toolkit/run_state.h"
#include "toolkit/word_list.h"

namespace {

constexpr size_t PIECE_KEPT = 255;

const char* Gloss(const std::string& word)
{
    for (const WordPair* row = g_wordList; row->english[0] != '\0'; ++row) {
        if (word == row->english)
            return row->japanese;
    }
    return nullptr;
}

// Each read takes a piece of at most 255 characters that ends at a line end;
// its text stops at a NUL byte, and a final line end is dropped.
std::string ExpectedOutput(const uint8_t* data, size_t size)
{
    std::string out = "English> ";
    size_t at = 0;
    while (at < size) {
        size_t length = 0;
        while (at + length < size && length < PIECE_KEPT) {
            ++length;
            if (data[at + length - 1] == '\n')
                break;
        }
        std::string piece(reinterpret_cast<const char*>(data + at), length);
        at += length;
        std::string word = piece.substr(0, piece.find('\0'));
        if (!word.empty() && word.back() == '\n')
            word.pop_back();
        if (word == "C")
            break;
        const char* gloss = Gloss(word);
        out += gloss ? std::string("Japanese> ") + gloss + "\n" : std::string("NOT FOUND\n");
        out += "English> ";
    }
    return out + "ハッシュマップ終わり\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_pagerMode = 0;
    FeedStdin(data, size, StdinKind::Terminal);
    BeginCapture();
    RunLookups();
    std::string output = EndCapture();
    RestoreStdin();

    std::string expected = ExpectedOutput(data, size);
    if (output != expected) {
        size_t at = 0;
        while (at < output.size() && at < expected.size() && output[at] == expected[at])
            ++at;
        FuzzFail("output differs at byte %zu of %zu (expected %zu bytes)", at, output.size(), expected.size());
    }
    return 0;
}
