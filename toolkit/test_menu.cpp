/*
 * Asks a question and builds an argument list, from a typed line or, in pager mode, from the fixed
 * pager list. It prints the list and appends it to the log file named by its second word. It then
 * runs the loop demo, the file reader menu and the maintenance step before freeing the list.
 * Maintenance folds the memory demonstration's values and the menu value into the toolkit
 * generator, seeds the C runtime generator with the result and cleans up.
 */
#include "toolkit/test_menu.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/callback_demo.h"
#include "toolkit/console.h"
#include "toolkit/file_reader.h"
#include "toolkit/run_state.h"
#include "toolkit/table_check.h"
#include "toolkit/word_list.h"
#include "toolkit/work_file.h"

int32_t g_lcgState = 1;

namespace {

// The block written after each logged line: one 4-byte element per slot of
// the list, all zero, so the log holds no addresses.
constexpr size_t LOG_BLOCK_ELEMENTS = ARGUMENT_SLOTS;
const uint32_t LOG_BLOCK[LOG_BLOCK_ELEMENTS] = {};

void EchoList(int32_t argc, char** argv, FILE* log)
{
    for (int32_t i = 0; i < argc; ++i) {
        std::printf("%d[%s]\n", i + 1, argv[i]);
        if (log == nullptr)
            continue;
        std::fprintf(log, "%d[%s]\n", i + 1, argv[i]);
        // A failed block write ends the whole loop, so the remaining words are not echoed to the
        // screen either.
        if (std::fwrite(LOG_BLOCK, sizeof LOG_BLOCK[0], LOG_BLOCK_ELEMENTS, log) == 0)
            break;
    }
}

}  // namespace

int32_t LcgNext()
{
    // From state 1: 1*21403+2531011 = 2552414, whose bits 16 to 30 give 38.
    uint32_t state = static_cast<uint32_t>(g_lcgState) * 21403u + 2531011u;
    g_lcgState = static_cast<int32_t>(state);
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

void PrintRandomTable()
{
    for (int i = 0; i < 256; ++i)
        std::printf("[%d]\t", LcgNext());
}

void RunMaintenance()
{
    uint32_t seedSum = static_cast<uint32_t>(g_readerValue1) + static_cast<uint32_t>(g_readerValue2) +
                       static_cast<uint32_t>(static_cast<int32_t>(g_readerByte)) +
                       static_cast<uint32_t>(g_menuValue);
    uint32_t next = static_cast<uint32_t>(LcgNext());
    g_lcgState = static_cast<int32_t>(next + seedSum);
    // The game never seeds again: the computer opponent draws from here on.
    std::srand(static_cast<unsigned>(g_lcgState));
    std::printf("\n%d\n", g_lcgState);
    PrintRandomTable();
    CloseAllTracked();
    CleanWorkFolder();
    std::printf("\n\n OK!! \n\n");
}

int32_t RunTestMenu()
{
    std::printf("あなたはりんごが好きですか？\n");
    char* argv[ARGUMENT_SLOTS] = {};
    // A negative count (-1 for exit, -2 on allocation failure) opens no log, echoes nothing and
    // leaves nothing to free.
    int32_t argc = g_pagerMode == 1 ? FillPagerArgumentList(argv) : AppendObject(argv);
    FILE* log = argc >= 2 ? OpenWorkFile(argv[1], "a+") : nullptr;
    std::printf("\n%d\n", argc);
    EchoList(argc, argv, log);
    if (log != nullptr)
        CloseTracked(log);
    RunLoopDemo();
    RunFileReaderMenu(g_pagerMode);
    RunMaintenance();
    g_testMenuDone = 1;
    FreeArgumentList(&argc, argv);
    return 0;
}
