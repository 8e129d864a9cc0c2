// Runs one program of the toolkit's second half in the current folder, for
// tests that need a fresh process (the registry, the countdown and the
// generator live for the whole process) or a terminal.
// Usage: menus_runner [--no-keys] [--pager] <command> [arguments]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/callback_demo.h"
#include "toolkit/console.h"
#include "toolkit/dictionary.h"
#include "toolkit/driver.h"
#include "toolkit/file_reader.h"
#include "toolkit/image_name.h"
#include "toolkit/run_state.h"
#include "toolkit/sort_menu.h"
#include "toolkit/table_check.h"
#include "toolkit/test_menu.h"
#include "toolkit/word_list.h"

namespace {

// Picks the program by name and passes it only the arguments after the command; an unmatched name,
// including maintenance with other than four arguments, prints "unknown command" and gives exit
// code 2.
int RunCommand(const std::string& command, int argc, char** argv)
{
    if (command == "dictionary")
        return RunDictionary(argc, argv);
    if (command == "test-menu")
        return RunTestMenu();
    if (command == "reader")
        return RunFileReaderMenu(argc > 0 ? std::atoi(argv[0]) : 0), 0;
    if (command == "sort") {
        char text[FILE_READER_TEXT_SIZE] = {};
        // The omit flag is set from the second argument before the menu starts, and the first
        // argument goes to the menu itself; "sort 1 1" sets both to 1.
        g_omitInput = argc > 1 ? std::atoi(argv[1]) : 0;
        RunSortMenu(text, argc > 0 ? std::atoi(argv[0]) : 0);
        return 0;
    }
    if (command == "image") {
        g_omitInput = argc > 0 ? std::atoi(argv[0]) : 0;
        return RunImageNameMenu();
    }
    if (command == "number") {
        char text[FILE_READER_TEXT_SIZE] = "17 apples";
        g_omitInput = argc > 0 ? std::atoi(argv[0]) : 0;
        return ReadNumber(text);
    }
    if (command == "callbacks") {
        RunLoopDemo();
        std::printf("--\n");
        return RunCallbackDemo();
    }
    // Three calls in one process, separated by "|", show that the first call prints differently
    // from later ones; the last call's result is the exit code.
    if (command == "countdown") {
        CountdownA(1);
        std::printf("|");
        CountdownA(1);
        std::printf("|");
        return CountdownA(7);
    }
    if (command == "maintenance" && argc == 4) {
        // Each value is read in base 10 as a long long and narrowed to its field's width by the
        // cast.
        g_readerValue1 = static_cast<int32_t>(std::strtoll(argv[0], nullptr, 10));
        g_readerValue2 = static_cast<int32_t>(std::strtoll(argv[1], nullptr, 10));
        g_readerByte = static_cast<int8_t>(std::strtol(argv[2], nullptr, 10));
        g_menuValue = static_cast<int32_t>(std::strtoll(argv[3], nullptr, 10));
        RunMaintenance();
        std::printf("rand=%d\n", std::rand());
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    // Options are read only up to the first argument not starting with "--", so they must come
    // before the command; an unknown option is skipped without a message.
    for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
        if (std::strcmp(argv[next], "--no-keys") == 0)
            SetConsoleKeyboardEnabled(false);
        else if (std::strcmp(argv[next], "--pager") == 0)
            g_pagerMode = 1;
        else if (std::strcmp(argv[next], "--chdir-ok") == 0)
            g_chdirResult = 0;
    }
    // No command is left after the options: exit code 2 without a message.
    if (next >= argc)
        return 2;
    std::string command = argv[next];
    return RunCommand(command, argc - next - 1, argv + next + 1);
}
