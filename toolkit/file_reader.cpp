/*
 * Runs the file reader menu, a fixed sequence of console and file steps whose results pass through
 * run_state to the menus after it. RunFileReaderMenu opens g_allLog and takes the mode. It then
 * prints fixed values, shows the memo file, echoes typed words, prints a random list into the
 * shared text buffer and copies the memo. Last, it hands that buffer to RunSortMenu, which closes
 * g_allLog. A mode of 1 skips every prompt that waits for an answer.
 */
#include "toolkit/file_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "system/crt_random.h"
#include "toolkit/console.h"
#include "toolkit/run_state.h"
#include "toolkit/sort_menu.h"
#include "toolkit/word_list.h"
#include "toolkit/work_file.h"

namespace {

constexpr const char* MEMO_FILE = "評価メモ.txt";
constexpr const char* LOG_FILE = "all.xls";
constexpr size_t MEMO_PIECE_SIZE = 256;
constexpr size_t NAME_SIZE = 1024;
constexpr size_t COPY_LINE_SIZE = 1024;

int32_t ReadMode(int32_t mode)
{
    // If no number can be read, the mode passed in stays. The result is copied to g_omitInput for
    // the later menus.
    int typed = 0;
    if (std::scanf("%d", &typed) == 1)
        mode = typed;
    g_omitInput = mode;
    return mode;
}

void PrintAndLogFixedValues(uint16_t code)
{
    std::printf("%d\n", 64);
    std::printf("%c\n", 64);
    std::printf("c=%d\n", code);
    if (g_allLog != nullptr)
        std::fprintf(g_allLog, "%d\n", 64);
    DiscardInput(stdin);
    if (g_allLog != nullptr)
        std::fprintf(g_allLog, "%c\n", 64);
    DiscardInput(stdin);
    if (g_allLog != nullptr)
        std::fprintf(g_allLog, "c=%d\n", code);
    DiscardInput(stdin);
}

// The memo file's pieces go to the console and to the second log stream.
void ShowMemo(int32_t mode, char* text)
{
    FILE* memo = OpenWorkFileForReading(MEMO_FILE);
    g_allLog = OpenWorkFile(LOG_FILE, "a+b");
    if (memo == nullptr) {
        std::printf("not able to read.\n");
        if (g_allLog != nullptr)
            std::fprintf(g_allLog, "not able to read.死ね\n");
        DiscardInput(stdin);
        return;
    }
    // Each piece of at most MEMO_PIECE_SIZE bytes is shown and logged. Outside mode 1 every piece
    // waits for a key. text is left holding the last piece.
    while (ReadLine(text, MEMO_PIECE_SIZE, memo)) {
        std::printf("%s", text);
        if (g_allLog != nullptr)
            std::fprintf(g_allLog, "%s", text);
        if (mode != 1)
            WaitConsoleKey();
    }
    std::printf("\n\nread end.\n");
}

void EchoTypedWords()
{
    char* words[ARGUMENT_SLOTS] = {};
    // AppendObject fills the slots with words that are later freed. All ARGUMENT_SLOTS are freed,
    // and an unused slot is null, so freeing it does nothing.
    int32_t count = AppendObject(words);
    for (int32_t i = 0; i < count; ++i)
        std::printf("%s\n", words[i]);
    for (char*& word : words) {
        std::free(word);
        word = nullptr;
    }
}

// Ends at the first 1, or when either array is used up.
void PrintRandomList(char* text)
{
    static int32_t z[FILE_READER_RANDOM_VALUES];
    // limit is 1024, the text buffer's size, so there are at most 1024 draws.
    const int32_t limit = std::min<int32_t>(FILE_READER_RANDOM_VALUES, FILE_READER_TEXT_SIZE);
    for (int32_t i = 0; i < limit; ++i) {
        // Each step clears text[i] before printing text + i, so the text column is empty, and the
        // buffer is zeroed up to the index where the list stops.
        text[i] = '\0';
        // The % 100 draws give 0 to 99. z is static, so its 10000 values last for the whole
        // process.
        z[i] = PlatRand() % 100;
        std::printf("[%d]%d\t%s\n", i, z[i], text + i);
        if (z[i] == 1)
            break;
    }
}

void WaitForEnter(int32_t mode)
{
    std::printf("\nthe end...(エンターを押してください)\n");
    if (mode != 1)
        std::getchar();
    std::fflush(stdout);
    RewindStream(stdin);
}

}  // namespace

int32_t PrintCode(uint32_t value)
{
    std::printf("c-%x\n", value);
    return 0;
}

void CopyMemoFile()
{
    // The two open failures each print their own message. The copy runs only when both files are
    // open, appending the memo to memo.txt and echoing it. The line buffer is cleared before it is
    // freed.
    auto* line = static_cast<char*>(std::malloc(COPY_LINE_SIZE));
    if (line == nullptr)
        return;
    FILE* memo = OpenWorkFileForReading(MEMO_FILE);
    if (memo == nullptr)
        std::printf("oh,my god!1\n");
    FILE* copy = OpenWorkFile("memo.txt", "a");
    if (copy == nullptr)
        std::printf("oh,my god!2\n");
    if (memo != nullptr && copy != nullptr) {
        while (ReadLine(line, COPY_LINE_SIZE, memo)) {
            std::fprintf(copy, "%s", line);
            std::printf("%s", line);
        }
    }
    std::memset(line, 0, COPY_LINE_SIZE);
    std::free(line);
    if (memo != nullptr)
        CloseTracked(memo);
    if (copy != nullptr)
        CloseTracked(copy);
}

void RunFileReaderMenu(int32_t mode)
{
    char szbuf[FILE_READER_TEXT_SIZE] = {};
    char name[NAME_SIZE] = {};
    g_omitInput = mode;
    g_allLog = OpenWorkFile(LOG_FILE, "a+");
    // PrintCode prints 288 in hex as c-120 and returns 0, so code is always 0.
    uint16_t code = static_cast<uint16_t>(PrintCode(288));
    std::printf("%d", 99999);
    if (mode != 1)
        mode = ReadMode(mode);
    PrintAndLogFixedValues(code);
    // g_menuValue is set here, ahead of the maintenance step that reads it, and is then shown in
    // hex.
    g_menuValue = FILE_READER_MENU_VALUE;
    std::printf("---------------------------------------\n");
    PrintCode(static_cast<uint32_t>(g_menuValue));
    std::printf("読込ファイルを入力\n");
    std::printf("\naaaa\n");
    if (mode != 1)
        ReadAnswer(name, sizeof name, stdin);
    // szbuf is given the memo's name only as a starting text. ShowMemo opens MEMO_FILE itself and
    // overwrites szbuf with the pieces it reads.
    std::strcpy(szbuf, MEMO_FILE);
    ShowMemo(mode, szbuf);
    if (mode != 1)
        EchoTypedWords();
    FILE* data = OpenWorkFile("mtf.csv", "a+");
    // The C generator is seeded from the clock before the random list is drawn.
    std::srand(CurrentTime());
    PrintRandomList(szbuf);
    WaitForEnter(mode);
    if (data != nullptr)
        CloseTracked(data);
    PrintCode(0);
    CopyMemoFile();
    char greeting[50];
    std::snprintf(greeting, sizeof greeting, "テスト");
    std::printf("%s", greeting);
    // szbuf goes on holding zeros up to where the random list stopped, and the last memo piece's
    // bytes after that.
    RunSortMenu(szbuf, mode);
}
