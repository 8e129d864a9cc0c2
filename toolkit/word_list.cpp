/*
 * Turns one typed line into heap-allocated words, or fills the fixed pager list, and releases
 * either; every stored word is its own block, so FreeArgumentList can free each slot.
 */
#include "toolkit/word_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/console.h"

namespace {

constexpr int WORD_LINE_SIZE = 256;
constexpr std::size_t PAGER_ITEM_SIZE = 8;
const char* const PAGER_ITEMS[] = {"all.xls", "1", "2", "|", "less"};

}  // namespace

int32_t AppendObject(char** argv, int slotCount)
{
    char szbuf[WORD_LINE_SIZE] = {};
    ReadAnswer(szbuf, sizeof szbuf, stdin);
    if (std::strcmp(szbuf, "exit") == 0)
        return -1;

    int32_t count = 0;
    char* p = szbuf;
    // Blanks are skipped and each ending blank is overwritten with a terminator in place, so "a
    // bc" yields "a" and "bc" and a count of 2.
    while (*p != '\0' && count < slotCount) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* word = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        if (*p == ' ')
            *p++ = '\0';
        std::size_t length = std::strlen(word);
        argv[count] = nullptr;
        char* block = static_cast<char*>(std::malloc(length + 1));
        if (!block) {
            printf("can't allocate.\n");
            // A negative count makes every caller take the list as empty:
            // the words stored so far would never be released.
            for (int32_t k = 0; k < count; ++k) {
                std::free(argv[k]);
                argv[k] = nullptr;
            }
            return -2;
        }
        std::memcpy(block, word, length + 1);
        argv[count++] = block;
    }
    return count;
}

int32_t FillPagerArgumentList(char** argv)
{
    int32_t count = 0;
    for (const char* item : PAGER_ITEMS) {
        // Eight zeroed bytes hold the longest item, "all.xls", with its terminator.
        char* block = static_cast<char*>(std::calloc(1, PAGER_ITEM_SIZE));
        // A failed block ends the list early; the count still covers only stored items.
        if (!block)
            break;
        std::memcpy(block, item, std::strlen(item) + 1);
        argv[count++] = block;
    }
    return count;
}

int32_t FreeArgumentList(int32_t* argcPtr, char** argv)
{
    DiscardInput(stdin);
    RewindStream(stdout);
    for (int32_t k = 0; k < *argcPtr; ++k) {
        if (!argv[k])
            continue;
        // The text is wiped before its block goes back to the heap.
        std::memset(argv[k], 0, std::strlen(argv[k]));
        std::free(argv[k]);
        argv[k] = nullptr;
    }
    *argcPtr = 0;
    return 0;
}
