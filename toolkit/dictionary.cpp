/*
 * Echoes the arguments and waits for the reader. It then builds a 13-bucket hash table from
 * g_wordList and answers English look-ups with their Japanese gloss before handing over to the
 * test menu. WordHash and WordCompare are the table's callbacks; both use only the english field.
 */
#include "toolkit/dictionary.h"

#include <cstdio>
#include <cstring>

#include "toolkit/console.h"
#include "toolkit/motion/hash_map.h"
#include "toolkit/run_state.h"
#include "toolkit/test_menu.h"

const WordPair g_wordList[] = {
    {"programing", "【コンピュータ】プログラム作成; 【教育】学習計画作成."},
    {"hack", "【コンピュータ】（プログラムを）巧妙に改変する［して楽しむ］."},
    {"network", "【コンピュータ】ネットワーク."},
    {"buffer", "【コンピュータ】バッファ, 緩衝記憶装置."},
    {"bufferin", "の半分は優しさでできています。"},
    {"", ""},
};

namespace {

constexpr size_t LINE_SIZE = 256;

void EchoArguments(int32_t argc, char** argv)
{
    for (int32_t i = 0; i < argc; ++i)
        std::printf("%d %s\n", i + 1, argv[i]);
}

void WaitForReader()
{
    // Outside pager mode 1, a typed line and then a key press are awaited.
    if (g_pagerMode != 1) {
        char line[LINE_SIZE] = {};
        ReadLine(line, sizeof line, stdin);
        WaitConsoleKey();
    }
    DiscardInput(stdin);
    RewindStream(stdout);
}

void FillTable(HashMap* table)
{
    // Stops at the sentinel row with an empty english, which is not inserted.
    for (const WordPair* row = g_wordList; row->english[0] != '\0'; ++row)
        HashMapInsert(table, row);
}

// Answers look-ups until "C", pager mode, or the end of input.
void PromptLoop(const HashMap* table)
{
    char word[LINE_SIZE];
    for (;;) {
        std::printf("English> ");
        // The prompt is printed before this check, so pager mode still shows it once.
        if (g_pagerMode == 1)
            break;
        if (!ReadLine(word, sizeof word, stdin))
            break;
        size_t length = std::strlen(word);
        // A piece of an overlong line has no line end; only the line end is dropped.
        if (length > 0 && word[length - 1] == '\n')
            word[length - 1] = '\0';
        if (std::strcmp(word, "C") == 0)
            break;
        // WordCompare looks only at english, so an empty gloss is enough to find a stored entry.
        WordPair dummy = {word, ""};
        const auto* hit = static_cast<const WordPair*>(HashMapFind(table, &dummy));
        if (hit != nullptr)
            std::printf("Japanese> %s\n", hit->japanese);
        else
            std::printf("NOT FOUND\n");
    }
}

}  // namespace

int32_t WordHash(const void* entry)
{
    const char* text = static_cast<const WordPair*>(entry)->english;
    uint32_t sum = 0;
    // Bytes are added as signed chars. For example, "hack" sums 104+97+99+107 = 407, and 407 % 13
    // = 4.
    for (; *text != '\0'; ++text)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
    return static_cast<int32_t>(sum % static_cast<uint32_t>(DICTIONARY_TABLE_SIZE));
}

int32_t WordCompare(const void* a, const void* b)
{
    return std::strcmp(static_cast<const WordPair*>(a)->english, static_cast<const WordPair*>(b)->english);
}

void RunLookups()
{
    HashMap* table = HashMapCreate(DICTIONARY_TABLE_SIZE, WordHash, WordCompare);
    // A failed create skips filling and prompting, but the end message still prints.
    if (table != nullptr) {
        FillTable(table);
        PromptLoop(table);
    }
    std::printf("ハッシュマップ終わり\n");
    if (table != nullptr)
        HashMapFree(table);
}

int32_t RunDictionary(int32_t argc, char** argv)
{
    EchoArguments(argc, argv);
    WaitForReader();
    RunLookups();
    RunTestMenu();
    return 0;
}
