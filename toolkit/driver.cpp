#include "toolkit/driver.h"

#include <cstdio>

#include "toolkit/dictionary.h"
#include "toolkit/exercises.h"
#include "toolkit/run_state.h"
#include "toolkit/table_check.h"
#include "toolkit/word_list.h"
#include "toolkit/work_file.h"

int32_t RunStartupToolkit(int16_t mode)
{
    // "garbage" beside the start folder's parent wins, then the one beside
    // the start folder, then the start folder itself; a linked one is not
    // taken. The chosen folder is held until the run ends.
    g_chdirResult = static_cast<int16_t>(SelectWorkFolder());

    int32_t argc = 0;
    char* argv[ARGUMENT_SLOTS] = {};
    if (mode == 1) {
        argc = AppendObject(argv);
    } else if (mode == 0) {
        printf("Plaese wait...");
        argc = FillPagerArgumentList(argv);
    }
    RunArgumentExercises(argc, argv, mode);
    RunDictionary(argc, argv);
    int32_t result = FreeArgumentList(&argc, argv);
    ReleaseWorkFolder();
    return result;
}

int32_t RunArgumentExercises(int32_t argc, char** argv, int16_t mode)
{
    int32_t flag = mode == 0 ? 1 : 0;
    for (int32_t n = 0; n < argc; ++n)
        printf("argc = %d,argv = %s\n", n + 1, argv[n]);
    printf("error=%d\n", CheckTableFile(argc, argv, flag));
    RunRandomSortDemo(argc, argv, flag);
    return 0;
}
