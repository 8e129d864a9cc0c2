// The whole interactive toolkit run, RunStartupToolkit(1), on arbitrary
// standard input, in a fresh run-time tree per input:
//   <folder>/root/garbage    the work folder, with a memo, a table and a test file
//   <folder>/root/game/bin   the start folder
// The first byte picks how standard input behaves (terminal or file); the rest
// is the input. No file call may leave <folder> (see path_guard.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_stdin.h"
#include "fuzz_tree.h"
#include "path_guard.h"
#include "toolkit/callback_demo.h"
#include "toolkit/console.h"
#include "toolkit/driver.h"
#include "toolkit/file_reader.h"
#include "toolkit/image_name.h"
#include "toolkit/run_state.h"
#include "toolkit/sort_menu.h"
#include "toolkit/table_check.h"
#include "toolkit/test_menu.h"
#include "toolkit/word_list.h"

namespace {

std::string g_folder;
std::string g_startFolder;

// The toolkit's process-wide state, as a fresh process has it.
void ResetToolkitState()
{
    g_pagerMode = 0;
    g_testMenuDone = 0;
    g_chdirResult = 0x0101;
    g_readerValue1 = 0;
    g_readerValue2 = 0;
    g_readerByte = 0;
    g_omitInput = 0;
    g_allLog = nullptr;
    g_menuValue = 0;
    g_imageFile = nullptr;
    g_countdown = 0;
    g_lcgState = 1;
    for (ListCallback& callback : g_callbacks)
        callback = nullptr;
    g_callbackCount = 0;
}

int OpenDescriptorCount()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        FuzzFail("cannot list /proc/self/fd");
    int count = 0;
    while (const dirent* entry = readdir(folder))
        count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

void LayOutTree(const std::string& root)
{
    std::error_code error;
    std::filesystem::create_directories(root + "/garbage", error);
    std::filesystem::create_directories(root + "/game/bin", error);
    if (error)
        FuzzFail("cannot lay out %s", root.c_str());
    WriteText(root + "/garbage/評価メモ.txt", "評価メモ\n線の幅と色を見ること。\nnote: keep the table clean\n");
    WriteText(root + "/garbage/all.xls", "123\n45a6\n\n7890\nxyz\n");
    WriteText(root + "/garbage/test.exe", "line one\nline two\n");
}

// What the maintenance step deletes must be gone after the run.
void CheckCleanedUp(const std::string& work)
{
    for (const char* name : {"1", "2", "all.xls", "memo.txt", "ﾌﾌﾌﾌﾌﾌﾌﾌ"}) {
        if (IsRegularFile(work + "/" + name))
            FuzzFail("%s is still in the work folder after the clean-up", name);
    }
    DIR* folder = opendir(work.c_str());
    if (folder == nullptr)
        FuzzFail("the work folder is gone");
    while (const dirent* entry = readdir(folder)) {
        size_t length = std::strlen(entry->d_name);
        if (length >= 4 && std::strcmp(entry->d_name + length - 4, ".tmp") == 0 &&
            IsRegularFile(work + "/" + entry->d_name))
            FuzzFail("%s is still in the work folder after the clean-up", entry->d_name);
    }
    closedir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = MakeFuzzFolder("fuzz-toolkit");
    g_startFolder = CurrentFolder();
    SetConsoleKeyboardEnabled(false);
    // The run rewinds standard output; on the null device that is harmless.
    SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    StdinKind kind = (data[0] & 1) ? StdinKind::File : StdinKind::Terminal;
    ++data;
    --size;

    const std::string root = g_folder + "/root";
    const std::string work = root + "/garbage";
    LayOutTree(root);
    ResetToolkitState();
    int descriptors = OpenDescriptorCount();

    FeedStdin(data, size, kind);
    if (chdir((root + "/game/bin").c_str()) != 0)
        FuzzFail("cannot enter the start folder");
    GuardPaths(g_folder);
    RunStartupToolkit(1);
    UnguardPaths();
    std::string endFolder = CurrentFolder();
    if (chdir(g_startFolder.c_str()) != 0)
        FuzzFail("cannot go back to %s", g_startFolder.c_str());
    RestoreStdin();

    if (endFolder != work)
        FuzzFail("the run ended in %s, not in the work folder", endFolder.c_str());
    if (g_chdirResult != 0)
        FuzzFail("the work folder beside the start folder's parent was not entered (%d)", g_chdirResult);
    if (g_testMenuDone != 1)
        FuzzFail("the test menu did not finish");
    int left = OpenDescriptorCount();
    if (left != descriptors)
        FuzzFail("%d files were left open by the run", left - descriptors);
    CheckCleanedUp(work);

    std::error_code error;
    std::filesystem::remove_all(root, error);
    if (error)
        FuzzFail("cannot remove %s", root.c_str());
    return 0;
}
