#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/driver.h"
#include "toolkit/test_menu.h"
#include "toolkit/work_file.h"

namespace {

// Work files, build leftovers of the toolkit's programs, and the records of
// the neighbouring folders.
constexpr const char* CLEANUP_FILES[] = {
    "1", "2", "all.xls", "memo.txt", "../garbage/records.ini", "../source/records.ini",
    "motion.exe", "motion.pif", "bug.exe", "../source/TAMVEX.EXE", "motion.obj", "bug.obj",
    "tamvex.obj", "test.obj", "test.ncb", "test.suo",
};

// Eight half-width katakana FU.
constexpr const char* KATAKANA_FU_FILE = "ﾌﾌﾌﾌﾌﾌﾌﾌ";

bool EndsWithTmp(const char* name)
{
    size_t length = std::strlen(name);
    return length >= 4 && std::strcmp(name + length - 4, ".tmp") == 0;
}

// Names are gathered first so that the folder is not changed while it is read.
void DeleteTmpFiles()
{
    DIR* folder = opendir(".");
    if (folder == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (EndsWithTmp(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    for (const std::string& name : names)
        DeleteWorkFile(name.c_str());
}

}  // namespace

void CleanWorkFolder()
{
    for (const char* name : CLEANUP_FILES)
        DeleteWorkFile(name);
    // The data file is kept only in the tree the toolkit was meant to run in.
    if (g_chdirResult != 0)
        DeleteWorkFile("mtf.csv");
    rmdir("test/Debug");
    rmdir("debug");
    DeleteTmpFiles();
    DeleteWorkFile(KATAKANA_FU_FILE);
}
