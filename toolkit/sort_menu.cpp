/*
 * Runs the tail of the file reader menu on its 1024-byte text buffer. It runs the image-name
 * exercise, shows a file chosen by name, sorts the buffer's bytes, then runs the recursive
 * printers and a number prompt, and finally closes g_allLog. g_omitInput decides which prompts
 * read the console. A typed line equal to OMIT_LINE switches it on, and it is reset to mode before
 * the number prompt.
 */
#include "toolkit/sort_menu.h"

#include <cstdlib>
#include <cstring>

#include "system/crt_random.h"
#include "toolkit/console.h"
#include "toolkit/image_name.h"
#include "toolkit/run_state.h"
#include "toolkit/word_list.h"
#include "toolkit/work_file.h"

int32_t g_countdown = 0;

namespace {

constexpr const char* OMIT_LINE = "all.xls 1 2 | less";
constexpr int SORTED_BYTES = 127;
constexpr int SHOWN_BYTES = 256;

// The text keeps the last piece read, as the sort below works on it.
void ShowFile(char* text)
{
    // text is first the file name, then is overwritten by each piece read.
    FILE* file = OpenWorkFileForReading(text);
    if (file == nullptr) {
        std::printf("失敗\n");
        return;
    }
    while (ReadLine(text, FILE_READER_TEXT_SIZE, file))
        std::printf("%s", text);
    CloseTracked(file);
}

void FillWithRandomBytes(char* text)
{
    std::printf("omit=%d\n", g_omitInput);
    for (int i = 0; i < SHOWN_BYTES; ++i) {
        // Only the first 256 bytes are filled, and the sort reads the first 127 of them.
        text[i] = static_cast<char>(PlatRand() & 0xFF);
        std::printf("[%3d]->%3d\t", i, static_cast<int>(static_cast<signed char>(text[i])));
    }
}

void SortBytes(char* text, bool ascending)
{
    auto* bytes = reinterpret_cast<signed char*>(text);
    // Each i is compared with every earlier j as signed bytes and swapped when out of order, so
    // 0xFF (-1) sorts before 0x01. Descending order prints one a per comparison: 126 × 127 / 2 =
    // 8001.
    for (int i = 1; i < SORTED_BYTES; ++i) {
        for (int j = 0; j < i; ++j) {
            if (!ascending)
                std::printf("a");
            bool swap = ascending ? bytes[i] < bytes[j] : bytes[i] > bytes[j];
            if (swap) {
                signed char kept = bytes[i];
                bytes[i] = bytes[j];
                bytes[j] = kept;
            }
        }
    }
}

// Asks the order; true for ascending, which only "-1" as the first answer gives.
bool AskOrder(int32_t mode)
{
    std::printf("\n\n昇順に並び替えるなら-1を、そうでない場合はそれ以外を入力して下さい。\n\n");
    // In omit mode the answer is a static "-1" and count stays 0, so it is neither printed nor
    // freed, and the order is ascending.
    static char omitAnswer[] = "-1";
    char* answers[SORT_ANSWER_SLOTS] = {};
    int32_t count = 0;
    if (g_omitInput == 0)
        count = AppendObject(answers, SORT_ANSWER_SLOTS);
    else
        answers[0] = omitAnswer;
    for (int32_t i = 0; i < count; ++i)
        std::printf("[%d]%s\n", i, answers[i]);
    std::printf("\n並べ替え中...\n");
    if (mode != 1)
        WaitConsoleKey();
    // answers[0] is null when nothing was read, which gives descending order.
    bool ascending = answers[0] != nullptr && std::strcmp(answers[0], "-1") == 0;
    for (int32_t i = 0; i < count; ++i)
        std::free(answers[i]);
    return ascending;
}

void PrintBytes(const char* text)
{
    for (int i = 0; i < SHOWN_BYTES; ++i)
        std::printf("[%3d]%3d\t", i, static_cast<int>(static_cast<signed char>(text[i])));
}

}  // namespace

int32_t PrintDragon()
{
    if (g_omitInput != 1)
        WaitConsoleKey();
    std::printf("%s\n", "dragon");
    return 0;
}

int32_t ReadNumber(char* text)
{
    std::printf("\n\n input num(omit=%d)\n", g_omitInput);
    if (g_omitInput == 1)
        std::strcpy(text, "all.xls");
    else
        ReadAnswer(text, FILE_READER_TEXT_SIZE, stdin);
    // strtol reads the leading digits, and the result is clamped to 32 bits. In omit mode
    // "all.xls" parses as 0.
    long parsed = std::strtol(text, nullptr, 10);
    if (parsed > INT32_MAX)
        parsed = INT32_MAX;
    if (parsed < INT32_MIN)
        parsed = INT32_MIN;
    int32_t number = static_cast<int32_t>(parsed);
    std::printf("i=%d\n", number);
    std::printf("その他 %d\n", number);
    return 0;
}

int32_t CountdownA(int32_t value)
{
    std::printf("c-%x", static_cast<unsigned>(value));
    // g_countdown is never reset. The first chain from 1 runs A ten times and B nine times,
    // printing alternating c-1 and c-2 and ending with c-1. Any later call runs A once.
    ++g_countdown;
    if (g_countdown < 10)
        CountdownB(2);
    return 0;
}

int32_t CountdownB(int32_t value)
{
    std::printf("c-%x", static_cast<unsigned>(value));
    CountdownA(1);
    return 0;
}

void RunSortMenu(char* text, int32_t mode)
{
    std::printf("---------------------------------------\n");
    std::printf("test_float=%5.2f\n", static_cast<double>(3409578.5f));
    std::printf("\n\n終了\n\n");
    RunImageNameMenu();
    PrintDragon();
    std::printf("読みたいファイル名を入力してください―――\n");
    bool lineRead = false;
    if (mode != 1) {
        lineRead = ReadAnswer(text, FILE_READER_TEXT_SIZE, stdin);
    } else {
        std::strcpy(text, "all.xls");
    }
    // Only a typed line matching OMIT_LINE switches omit mode on for AskOrder. In mode 1 nothing
    // is read, and g_omitInput stays as it was.
    if (lineRead && std::strcmp(text, OMIT_LINE) == 0)
        g_omitInput = 1;
    std::printf("読みたいファイル⇒『%s』\n", text);
    ShowFile(text);
    // Outside mode 1 the shown text is replaced with random bytes. In mode 1 the sort works on
    // what ShowFile left.
    if (mode != 1) {
        WaitConsoleKey();
        FillWithRandomBytes(text);
    }
    SortBytes(text, AskOrder(mode));
    PrintBytes(text);
    std::printf("i=%d\n", 10);
    // 663.666666 - 0.05 is 663.616666, printed as 663.6.
    std::printf("%3.1f\n", 663.666666 - 0.05);
    CountdownA(1);
    g_omitInput = mode;
    ReadNumber(text);
    std::printf("OK!()\n");
    RewindStream(stdin);
    // The buffer is cleared and the log closed last, so later steps find g_allLog null.
    std::memset(text, 0, FILE_READER_TEXT_SIZE);
    if (g_allLog != nullptr) {
        CloseTracked(g_allLog);
        g_allLog = nullptr;
    }
}
