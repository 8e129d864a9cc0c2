#include "toolkit/run_state.h"
#include "toolkit/test_menu.h"
#include "toolkit/work_file.h"

namespace {

// Work files, build leftovers of the toolkit's programs, and the records of
// the neighbouring folders ("../" is the folder that holds the work folder).
constexpr const char* CLEANUP_FILES[] = {
    "1", "2", "all.xls", "memo.txt", "../garbage/records.ini", "../source/records.ini",
    "motion.exe", "motion.pif", "bug.exe", "../source/TAMVEX.EXE", "motion.obj", "bug.obj",
    "tamvex.obj", "test.obj", "test.ncb", "test.suo",
};

// Eight half-width katakana FU.
constexpr const char* KATAKANA_FU_FILE = "ﾌﾌﾌﾌﾌﾌﾌﾌ";

}  // namespace

void CleanWorkFolder()
{
    for (const char* name : CLEANUP_FILES)
        DeleteWorkFile(name);
    // The data file is kept only in the tree the toolkit was meant to run in.
    if (g_chdirResult != 0)
        DeleteWorkFile("mtf.csv");
    RemoveWorkFolder("test/Debug");
    RemoveWorkFolder("debug");
    // "del *.tmp" on the designed platform, where names match in any case.
    DeleteWorkFilesEndingWith(".tmp");
    DeleteWorkFile(KATAKANA_FU_FILE);
}
