// Runs one piece of the toolkit's first half in the current folder, for tests
// that need a process of their own or the files before the clean-up.
//   exercises            typed list, then the argument exercises (no dictionary)
//   check <flg> [items]  CheckTableFile on the given items
//   check-after-menu <flg> [items]   the same once the test menu has run
//   append <slots> <calls>  AppendObject into a list of that many slots
//   append-failing <allocations>  AppendObject whose word blocks fail after
//                        that many; prints the result, the blocks still held
//                        and the filled slots
//   free                 a typed list released twice
//   folder               RunStartupToolkit(0), then the folder it left
// Values that the output does not show go to standard error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/driver.h"
#include "toolkit/run_state.h"
#include "toolkit/table_check.h"
#include "toolkit/word_list.h"

// The toolkit's calls of malloc and free come here: the runner is linked
// with --wrap=malloc and --wrap=free.
extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace {

// While armed: allocations left before they fail, and the blocks handed out.
int g_allocationsLeft = -1;
constexpr int TRACKED_BLOCKS = 256;
void* g_heldBlocks[TRACKED_BLOCKS] = {};

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (g_allocationsLeft == 0)
        return nullptr;
    void* block = __real_malloc(size);
    if (g_allocationsLeft > 0) {
        --g_allocationsLeft;
        for (void*& held : g_heldBlocks) {
            if (held == nullptr) {
                held = block;
                break;
            }
        }
    }
    return block;
}

extern "C" void __wrap_free(void* block)
{
    for (void*& held : g_heldBlocks)
        if (block != nullptr && held == block)
            held = nullptr;
    __real_free(block);
}

namespace {

int RunAppendFailing(int allocations)
{
    char* argv[ARGUMENT_SLOTS] = {};
    g_allocationsLeft = allocations;
    int32_t result = AppendObject(argv);
    g_allocationsLeft = -1;
    int held = 0, filled = 0;
    for (void* block : g_heldBlocks)
        held += block != nullptr;
    for (char* slot : argv)
        filled += slot != nullptr;
    fflush(stdout);
    fprintf(stderr, "result=%d held=%d filled=%d\n", result, held, filled);
    for (char* slot : argv)
        free(slot);
    return 0;
}

int RunExercises()
{
    int32_t argc = 0;
    char* argv[ARGUMENT_SLOTS] = {};
    argc = AppendObject(argv);
    RunArgumentExercises(argc, argv, 1);
    return FreeArgumentList(&argc, argv);
}

int RunCheck(int count, char** items, bool afterMenu)
{
    int32_t flg = count > 0 ? std::atoi(items[0]) : 0;
    char* argv[ARGUMENT_SLOTS] = {};
    int32_t argc = 0;
    for (int n = 1; n < count && argc < ARGUMENT_SLOTS - 1; ++n)
        argv[argc++] = strdup(items[n]);
    g_testMenuDone = afterMenu ? 1 : 0;
    int32_t result = CheckTableFile(argc, argv, flg);
    fflush(stdout);
    fprintf(stderr, "result=%d pager=%d value1=%d value2=%d byte=%d\n", result, g_pagerMode, g_readerValue1,
            g_readerValue2, g_readerByte);
    for (int32_t n = 0; n < argc; ++n)
        fprintf(stderr, "item %d=[%s]\n", n + 1, argv[n]);
    for (int32_t n = 0; n < argc; ++n)
        free(argv[n]);
    return 0;
}

int RunAppend(int slots, int calls)
{
    // Exactly the slots asked for, so that a write past them is caught.
    std::vector<char*> argv(static_cast<size_t>(slots), nullptr);
    for (int call = 0; call < calls; ++call) {
        int32_t result = AppendObject(argv.data(), slots);
        printf("result=%d\n", result);
        for (int32_t n = 0; n < result; ++n) {
            printf("[%s]\n", argv[static_cast<size_t>(n)]);
            free(argv[static_cast<size_t>(n)]);
            argv[static_cast<size_t>(n)] = nullptr;
        }
    }
    return 0;
}

int RunFree()
{
    int32_t argc = 0;
    char* argv[ARGUMENT_SLOTS] = {};
    argc = AppendObject(argv);
    fprintf(stderr, "count=%d\n", argc);
    for (int pass = 0; pass < 2; ++pass) {
        int32_t result = FreeArgumentList(&argc, argv);
        int filled = 0;
        for (char* slot : argv)
            filled += slot != nullptr;
        fprintf(stderr, "result=%d count=%d filled=%d\n", result, argc, filled);
    }
    return 0;
}

int RunFolder()
{
    RunStartupToolkit(0);
    char cwd[PATH_MAX] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    fflush(stdout);
    fprintf(stderr, "chdir=%d\ncwd=%s\n", g_chdirResult, cwd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "exercises")
        return RunExercises();
    if (what == "check" || what == "check-after-menu")
        return RunCheck(argc - 2, argv + 2, what == "check-after-menu");
    if (what == "append" && argc > 3)
        return RunAppend(std::atoi(argv[2]), std::atoi(argv[3]));
    if (what == "append-failing" && argc > 2)
        return RunAppendFailing(std::atoi(argv[2]));
    if (what == "free")
        return RunFree();
    if (what == "folder")
        return RunFolder();
    fprintf(stderr, "unknown use\n");
    return 2;
}
