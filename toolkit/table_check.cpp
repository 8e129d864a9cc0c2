/*
 * Checks the lines of a table file named by the argument list, then runs buffer and memory
 * exercises on the same state. CheckTableFile allocates the 2048-byte line buffer and builds a
 * TableCheck around it, the local field j and the dummy buffer. It then settles flg: a list ending
 * in "| less" forces 1, a short list reads it from the console, and 2 skips the command and scan.
 * RunCommandAndScan may run the address demonstration, then checks the count, opens the three
 * files and scans. RunBufferExercise gets a copy of the state, shows and clears its buffers, and
 * ends with the type and counting exercises.
 */
#include "toolkit/table_check.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "toolkit/console.h"
#include "toolkit/exercises.h"
#include "toolkit/run_state.h"
#include "toolkit/work_file.h"

// The memory demonstration stores its two address sums and one byte here.
int32_t g_readerValue1 = 0;
int32_t g_readerValue2 = 0;
int8_t g_readerByte = 0;

namespace {

constexpr std::size_t LINE_BUFFER_SIZE = 2048;
constexpr std::size_t SCAN_PIECE_SIZE = 256;
constexpr std::size_t DUMMY_SIZE = 256;
constexpr std::size_t FIELD_SIZE = 3;
constexpr int FIELD_RECORDS = 256;
constexpr std::size_t COPY_BLOCK_SIZE = 256;
constexpr std::size_t TEST_LINE_SIZE = 1024;
constexpr std::size_t RELEASE_CLEAR_SIZE = 1024;
constexpr int DUMP_BYTES = 255;

// The memory demonstration sums the addresses of these texts; the texts
// themselves are never read.
const char* const READER_TEXTS[] = {
    "all.xls", "1", "2", "|", "less", "2626K", "core", "test.exe", "j", "0",
    "not found.\n", "argument error.\n", "flg=%d\n", "temp=%d\n", "fp1=%d\n",
};
const char* const READER_TEXT_SINGLE = "bufp=%p bufs=%d\n";
const char* const READER_BYTE_TEXTS[] = {
    "", "", "", "", "", "", "", "", "", "", "abcdefg",
    "szbuf=%d\n", "fp2=%d\n", "\n\n aiueo \n\n", "%s\n", "%d\n", "error=%d\n", "Plaese wait...",
};
// The counts are fixed, so the sums always cover 15 and 18 texts.
static_assert(sizeof READER_TEXTS / sizeof READER_TEXTS[0] == 15);
static_assert(sizeof READER_BYTE_TEXTS / sizeof READER_BYTE_TEXTS[0] == 18);

// The state of one check, handed whole to the buffer exercise.
struct TableCheck {
    int32_t argc;
    char** argv;
    FILE* f;
    FILE* fp;
    FILE* fp2;
    int32_t lineCount;
    int32_t status;
    int32_t flg;
    int32_t i;
    int32_t temp;
    char* szbuf;
    unsigned char* j;
    void* demoBlock;
    char* dummy;
};

// Adds each text's address, cut to 32 bits, wrapping on overflow.
uint32_t AddressSum(const char* const* texts, std::size_t count)
{
    uint32_t sum = 0;
    for (std::size_t n = 0; n < count; ++n)
        sum += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texts[n]));
    return sum;
}

uintptr_t AddressValue(const void* address)
{
    return reinterpret_cast<uintptr_t>(address);
}

// One value given to every conversion, each converted to its own type.
void PrintValueLine(uintptr_t value)
{
    printf("d=%d c=%c f=%f lu=%lu s=%d x=%04X p=%p\n", static_cast<int>(static_cast<uint32_t>(value)),
           static_cast<unsigned char>(value), static_cast<double>(value), static_cast<unsigned long>(value),
           static_cast<int>(static_cast<uint32_t>(value)), static_cast<unsigned>(value),
           reinterpret_cast<void*>(value));
}

void PrintDumpLine(const char* label, uintptr_t value)
{
    printf("%s d=%4d c=%c f=%f lu=%9lu s=%4d x=%04X p=%p\n", label,
           static_cast<int>(static_cast<uint32_t>(value)), static_cast<unsigned char>(value),
           static_cast<double>(value), static_cast<unsigned long>(value),
           static_cast<int>(static_cast<uint32_t>(value)), static_cast<unsigned>(value),
           reinterpret_cast<void*>(value));
}

bool ItemIs(const TableCheck& state, int32_t index, const char* text)
{
    // An index outside the list gives false, so argc - 2 on a list with fewer than two items just
    // gives false.
    return index >= 0 && index < state.argc && std::strcmp(state.argv[index], text) == 0;
}

void ReplaceDemoBlock(TableCheck& state, std::size_t size)
{
    // Freeing the first null block does nothing. malloc(0) may give null or a unique block, and
    // either can be freed later.
    std::free(state.demoBlock);
    state.demoBlock = std::malloc(size);
}

void RunMemoryDemo(TableCheck& state)
{
    uint32_t value1 = AddressSum(READER_TEXTS, sizeof READER_TEXTS / sizeof READER_TEXTS[0]);
    uint32_t value2 = static_cast<uint32_t>(AddressValue(READER_TEXT_SINGLE));
    // Only the low byte of the sum lands in the 3-byte field j.
    state.j[0] = static_cast<unsigned char>(value1 + value2);
    PrintValueLine(value1);
    PrintValueLine(value2);
    g_readerValue1 = static_cast<int32_t>(value1);
    g_readerValue2 = static_cast<int32_t>(value2);

    // The slot after the last item is empty (0) unless the list is full.
    int32_t after = state.argc > 0 ? state.argc : 0;
    // argv is read up to index ARGUMENT_SLOTS - 1, the size of the driver's list.
    uint32_t slot = after < ARGUMENT_SLOTS ? static_cast<uint32_t>(AddressValue(state.argv[after])) : 0;
    uint32_t byteSum = AddressSum(READER_BYTE_TEXTS, sizeof READER_BYTE_TEXTS / sizeof READER_BYTE_TEXTS[0]);
    g_readerByte = static_cast<int8_t>(static_cast<uint8_t>(byteSum + 2 * slot));

    // Four replacements leave a 30-byte block in demoBlock for the buffer exercise.
    for (std::size_t size : {0, 0, 40, 30})
        ReplaceDemoBlock(state, size);
    for (std::size_t size : {0, 20, 20, 20}) {
        void* block = std::malloc(size);
        // The field's first byte ends as the low byte of the last 20-byte block's address, or 0 if
        // that block was null.
        state.j[0] = static_cast<unsigned char>(AddressValue(block));
        std::free(block);
    }
    PrintValueLine(AddressValue(state.j));
}

void ScanTable(TableCheck& state)
{
    state.lineCount = 0;
    while (ReadLine(state.szbuf, SCAN_PIECE_SIZE, state.f)) {
        int32_t column = 0;
        // column stops at the first non-digit. Example: "12a4" gives column 2, reported as column
        // 3 on the line's number.
        while (state.szbuf[column] != '\0' && std::isdigit(static_cast<unsigned char>(state.szbuf[column])))
            ++column;
        if (state.szbuf[column] != '\0') {
            state.i = column;
            printf("%s:", state.argv[0]);
            printf("%d行%d列目文字が入っています。\n", state.lineCount + 1, state.i + 1);
            // 768 bytes: the 3-byte field, repeated.
            for (int record = 0; record < FIELD_RECORDS; ++record)
                fwrite(state.j, 1, FIELD_SIZE, state.fp);
            // A whole 256-byte block of szbuf is copied, reaching past the line's end into the
            // zeroed 2048-byte buffer.
            fwrite(state.szbuf, 1, COPY_BLOCK_SIZE, state.fp2);
            // The scan runs only without status 1 or 2, so status starts at 0 here, and n flagged
            // lines leave it at -n.
            --state.status;
        }
        ++state.lineCount;
    }
}

void CloseIfOpen(FILE*& stream)
{
    if (stream)
        CloseTracked(stream);
    // The handle is nulled, so the dump shows it as closed.
    stream = nullptr;
}

// Reads an output stream back; it is open for appending only, so nothing comes.
void ReadBack(TableCheck& state, FILE* stream)
{
    if (stream)
        state.temp = static_cast<int32_t>(fread(state.szbuf, 1, COPY_BLOCK_SIZE, stream));
}

void PrintTestFileLines(TableCheck& state)
{
    // This sets only the copy's f. Each line read prints the same buffer address, once per line.
    state.f = OpenWorkFile("test.exe", "r");
    if (!state.f)
        return;
    while (ReadLine(state.szbuf, TEST_LINE_SIZE, state.f))
        printf("%d\n", AddressAsInt(state.szbuf));
}

void ReleaseBuffers(TableCheck& state, char* z)
{
    RewindInput(stdin);
    fflush(stdout);
    z[0] = static_cast<char>(static_cast<int>(z[1] * z[2] / 0.1));
    std::memset(z, 0, DUMMY_SIZE);
    // Only the first 1024 of szbuf's 2048 bytes are cleared. An i of 999 marks the release in the
    // dump.
    std::memset(state.szbuf, 0, RELEASE_CLEAR_SIZE);
    state.i = 999;
    std::memset(state.dummy, 0, DUMMY_SIZE);
    CloseIfOpen(state.f);
    CloseIfOpen(state.fp);
    CloseIfOpen(state.fp2);
}

void PrintDump(const TableCheck& state, const char* z)
{
    PrintDumpLine("szbuf", AddressValue(state.szbuf));
    PrintDumpLine("j    ", AddressValue(z));
    PrintDumpLine("dummy", AddressValue(state.dummy));
    PrintDumpLine("f    ", AddressValue(state.f));
    PrintDumpLine("fp   ", AddressValue(state.fp));
    PrintDumpLine("fp2  ", AddressValue(state.fp2));
    PrintDumpLine("i    ", static_cast<uintptr_t>(static_cast<uint32_t>(state.i)));
    PrintDumpLine("temp ", static_cast<uintptr_t>(static_cast<uint32_t>(state.temp)));
}

void PrintLineEnds(int count)
{
    for (int n = 0; n < count; ++n)
        printf("\n");
}

// The state comes by value. argc, i, temp and the closed handles stay local, while szbuf, j and
// dummy point at the caller's buffers.
int32_t RunBufferExercise(TableCheck state)
{
    ReadBack(state, state.fp);
    printf("temp=%d\n", state.temp);
    // Outside flg 1, temp is zeroed so the address loop prints nothing.
    if (state.flg != 1)
        state.temp = 0;
    for (state.i = 0; state.i < state.temp; ++state.i)
        printf("fp1=%d\n", AddressAsInt(state.szbuf));
    ReadBack(state, state.fp2);
    printf("%d\n", state.temp);
    if (state.flg != 1)
        state.temp = 0;
    for (state.i = 0; state.i < state.temp; ++state.i)
        printf("fp2=%d\n", AddressAsInt(state.szbuf));

    printf("%d\n", 4);
    for (state.i = 0; state.i < 1; ++state.i)
        printf("szbuf=%d\n", state.i);

    // z starts as 'a' followed by zeros. The bufp line prints that 'a', 97, as a pointer value.
    char z[DUMMY_SIZE] = {'a'};
    // The first replacement frees the demonstration's block. The last leaves a 0-byte one, which
    // is freed at the end, so the caller never frees demoBlock.
    for (std::size_t size : {40, 40, 0})
        ReplaceDemoBlock(state, size);
    // From here on the dump shows z as j.
    state.dummy[0] = 0;
    printf("bufp=%p bufs=%d\n", reinterpret_cast<void*>(static_cast<uintptr_t>(z[0])), AddressAsInt(z));

    PrintTestFileLines(state);

    // At the end of input a buffer keeps what an earlier answer left in it;
    // no answer is then an answer other than the one asked for.
    bool answered = true;
    if (state.flg == 1) {
        std::strcpy(z, "j");
    } else {
        printf("解放のその１？ j or other / →");
        answered = ReadAnswer(z, sizeof z, stdin);
    }
    // Only an answered j releases: the buffers are cleared and the three handles closed and
    // nulled.
    if (answered && std::strcmp(z, "j") == 0)
        ReleaseBuffers(state, z);

    if (state.flg == 1) {
        std::strcpy(state.szbuf, "0");
    } else {
        printf("表示？ 0 or other / → ");
        answered = ReadAnswer(state.szbuf, LINE_BUFFER_SIZE, stdin);
    }
    // An answer of 0 shows the addresses, i and temp. After a release, i is 999 and the handles
    // are null.
    if (answered && std::strcmp(state.szbuf, "0") == 0)
        PrintDump(state, z);

    if (state.flg == 1) {
        // Fixed answers print 49 line ends in place of waiting for Enter.
        PrintLineEnds(23);
        PrintLineEnds(26);
    } else {
        printf("エンターで次(ソート)\n");
        SkipLine(stdin);
    }

    // Each of the first 255 bytes of the three buffers is shown as a signed number and then
    // cleared.
    for (state.i = 0; state.i < DUMP_BYTES; ++state.i) {
        printf("%d回目！", state.i + 1);
        printf("szbuf = %d\n", static_cast<int>(static_cast<signed char>(state.szbuf[state.i])));
        printf("j\t  = %d\n", static_cast<int>(static_cast<signed char>(z[state.i])));
        printf("dummy = %d\n", static_cast<int>(static_cast<signed char>(state.dummy[state.i])));
        state.szbuf[state.i] = 0;
        z[state.i] = 0;
        state.dummy[state.i] = 0;
    }

    std::free(state.demoBlock);
    // The type and counting exercises run last, with the copy's argc and flg.
    RunTypeExercise(state.argc, state.argv, state.flg);
    PrintCountingDemo(state.argc, state.argv);
    return state.status;
}

void PrintTerminalReset()
{
    // Standard ANSI sequences clear the screen, reset attributes, send one more mode sequence,
    // home the cursor and clear again.
    printf("\x1b[2J");
    printf("\x1b[%dm", 0);
    printf("\x1b[>5h");
    printf("\x1b[%d;%dH%s", 0, 0, "");
    printf("\x1b[2J");
}

bool EndsWithPager(const TableCheck& state)
{
    // True for a list ending in the two items "|" and "less".
    return ItemIs(state, state.argc - 2, "|") && ItemIs(state, state.argc - 1, "less");
}

bool IsPagerList(const TableCheck& state)
{
    return state.argc >= 5 && ItemIs(state, 0, "all.xls") && ItemIs(state, 1, "1") && ItemIs(state, 2, "2") &&
           ItemIs(state, 3, "|") && ItemIs(state, 4, "less");
}

// The count check on a working copy of the count, which the buffer exercise receives.
void CheckArgumentCount(TableCheck& state)
{
    // Example: five items with "less" fourth pass the check, and argc becomes 4. Four items with
    // "less" fourth become 3, fail, and stay 3. A failure waits for a key even with fixed answers.
    bool fourthIsLess = ItemIs(state, 3, "less");
    if (state.argc == 4 && fourthIsLess)
        state.argc = 3;
    if (state.argc != 5) {
        printf("argument error.\n");
        WaitConsoleKey();
        state.status = 1;
    }
    if (state.argc >= 4 && fourthIsLess)
        state.argc = 4;
}

void OpenTableFiles(TableCheck& state)
{
    // Fewer than three items opens nothing, which ends as status 2. Status 2 replaces a count
    // error of 1.
    if (state.argc >= 3) {
        state.f = OpenWorkFile(state.argv[0], "r");
        state.fp = OpenWorkFile(state.argv[1], "a");
        state.fp2 = OpenWorkFile(state.argv[2], "a");
    }
    if (!state.f || !state.fp || !state.fp2) {
        printf("not found.\n");
        state.status = 2;
    }
}

// Up to the command's print; false when the check stops at once.
bool SettleOmitFlag(TableCheck& state)
{
    // With two or more items, flg keeps the caller's value unless the list ends in "| less".
    if (state.argc >= 2) {
        if (EndsWithPager(state)) {
            state.flg = 1;
            g_pagerMode = 1;
        }
        return true;
    }
    // A short list after the test menu ends the check at once; otherwise flg is read from the
    // console.
    if (g_testMenuDone == 1)
        return false;
    ReadInt32(stdin, &state.flg);
    DiscardInput(stdin);
    return true;
}

// The command, the memory demonstration, the count check and the scan.
void RunCommandAndScan(TableCheck& state)
{
    bool answered = true;
    if (state.flg == 1) {
        std::strcpy(state.szbuf, "2626K");
    } else {
        printf("コマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n");
        answered = ReadAnswer(state.szbuf, LINE_BUFFER_SIZE, stdin);
    }
    printf("%s\n", state.szbuf);
    // The demonstration runs only on an answered 2626K, which flg 1 always gives.
    if (answered && std::strcmp(state.szbuf, "2626K") == 0)
        RunMemoryDemo(state);
    for (int n = 0; n < 3; ++n)
        printf("%d\n", AddressAsInt(state.j));
    // Only a list whose first five items are exactly all.xls 1 2 | less forces flg 1 after the
    // command.
    if (IsPagerList(state)) {
        state.flg = 1;
        printf("\n\n aiueo \n\n");
    }
    if (state.flg != 1) {
        printf("エンターで次ね(読込書込)\n");
        SkipLine(stdin);
    }
    CheckArgumentCount(state);
    OpenTableFiles(state);
    // The scan needs all three files and a passed count check.
    if (state.status != 1 && state.status != 2)
        ScanTable(state);
    if (state.flg != 1) {
        printf("エンターで次(読込1,2)\n");
        SkipLine(stdin);
    }
}

}  // namespace

int32_t CheckTableFile(int32_t argc, char** argv, int32_t flg)
{
    // The buffer is zeroed, so bytes past a line's end are 0 when the scan copies 256 of them.
    char* szbuf = static_cast<char*>(std::calloc(LINE_BUFFER_SIZE, 1));
    if (!szbuf)
        return -1;
    unsigned char j[FIELD_SIZE] = {};
    char dummy[DUMMY_SIZE] = {};
    // j and dummy live in this frame, so the state must not outlive the call.
    TableCheck state{argc, argv, nullptr, nullptr, nullptr, 0, 0, flg, 0, 0, szbuf, j, nullptr, dummy};

    PrintTerminalReset();
    if (argc >= 2 && std::strcmp(argv[1], "core") == 0) {
        // The slot is emptied in place: its block stays with the list.
        argv[1][0] = '\0';
        printf("%s", argv[1]);
    }
    printf("omit？1 or other　/　");
    if (!SettleOmitFlag(state)) {
        std::free(szbuf);
        return -1;
    }
    printf("flg=%d\n", state.flg);

    // flg 2 skips the command and scan but not the buffer exercise.
    if (state.flg != 2)
        RunCommandAndScan(state);
    RunBufferExercise(state);
    std::free(szbuf);
    // Returns 0 whatever status the check reached, and -1 only for a failed allocation or an early
    // stop.
    return 0;
}
