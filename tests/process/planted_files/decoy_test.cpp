// The game and the console toolkit started from a folder full of files named
// like every work file the toolkit writes or deletes. Only the run-time
// tree's own work folder (and the few names of the clean-up list that point
// beside it) may change; the user's folder, the folders around it and the
// rest of the tree stay exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "game_run.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// Every name the toolkit opens, writes or deletes, as seen from its work folder.
const std::vector<std::string> WORK_FILES = {
    "1", "2", "all.xls", "memo.txt", "mtf.csv", "test.exe", "評価メモ.txt", "records.ini", "motion.exe",
    "motion.pif", "bug.exe", "motion.obj", "bug.obj", "tamvex.obj", "test.obj", "test.ncb", "test.suo",
    "ﾌﾌﾌﾌﾌﾌﾌﾌ", "a.tmp", "zz.tmp", ".tmp", "notes.TMP", "image.txt", "Brenmoor/img/cheen.png",
};
// Empty folders, which the clean-up would remove if it reached them.
const std::vector<std::string> WORK_FOLDERS = {"debug", "test/Debug"};

// A map from each path under a folder to its content's fingerprint ("dir" for folders).
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& root)
{
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            snapshot[path] = "dir";
        } else {
            std::string content = ReadFileText(entry.path().string());
            snapshot[path] = std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>{}(content));
        }
    }
    return snapshot;
}

// Paths that differ between two snapshots, with what happened to them.
std::vector<std::string> Changes(const Snapshot& before, const Snapshot& after)
{
    std::vector<std::string> changes;
    for (const auto& [path, print] : before) {
        auto found = after.find(path);
        if (found == after.end())
            changes.push_back(path + " (deleted)");
        else if (found->second != print)
            changes.push_back(path + " (changed)");
    }
    for (const auto& [path, print] : after)
        if (!before.count(path))
            changes.push_back(path + " (created)");
    return changes;
}

void Plant(const std::string& folder, const std::string& tag)
{
    for (const std::string& name : WORK_FILES) {
        fs::create_directories(fs::path(folder + "/" + name).parent_path());
        WriteFileText(folder + "/" + name, "decoy " + tag + " " + name + "\n");
    }
    for (const std::string& name : WORK_FOLDERS)
        fs::create_directories(folder + "/" + name);
}

// In the tree, the work folder's own files may change; so may the two names
// the clean-up list reaches with "../source/".
bool MayChange(const std::string& treePath)
{
    std::string change = treePath.substr(0, treePath.find(" ("));
    fs::path p(change);
    auto it = p.begin();
    if (it == p.end())
        return false;
    std::string top = it->string();
    ++it;
    if (top == "source")
        return change == "source/records.ini" || change == "source/TAMVEX.EXE";
    if (top != "garbage" || it == p.end())
        return false;
    std::string second = it->string();
    ++it;
    if (it == p.end())
        return second != "Brenmoor";  // a file or an empty folder right in the work folder
    // Inside a sub-folder only the two folders the clean-up removes.
    return change == "garbage/test/Debug";
}

struct Starter {
    std::string name;
    std::function<ProcessResult(const std::string& startFolder, const std::string& userFolder)> run;
};

void PrintTo(const Starter& starter, std::ostream* out)
{
    *out << starter.name;
}

ProcessResult RunTheGame(const std::string& startFolder, const std::string& userFolder)
{
    XvfbServer x;
    EXPECT_TRUE(x.ok());
    GameRun run;
    run.startFolder = startFolder;
    run.display = x.display();
    run.workDir = userFolder;
    GameOutcome outcome = RunGame(run);
    EXPECT_TRUE(outcome.matchDrawn) << "the game did not get as far as a match";
    return outcome.process;
}

ProcessResult RunTheToolkit(const std::string& startFolder, const std::string& userFolder)
{
    ProcessOptions options;
    options.args = {startFolder + "/voltarink-toolkit"};
    options.workDir = userFolder;
    options.env = {ChildSanitizerOptions()};
    options.input = "";  // end of input at once
    options.timeout = std::chrono::seconds(60);
    return RunProcess(options);
}

class DecoyTest : public testing::TestWithParam<Starter> {};

TEST_P(DecoyTest, OnlyTheTreesWorkFolderChanges)
{
    // around/user is where the program is started; around/garbage and
    // around/source are what "../garbage" and "../source" name from there.
    TempDir around, tree;
    std::string user = around / "user";
    Plant(user, "user");
    Plant(user + "/garbage", "user-garbage");
    Plant(around / "garbage", "around-garbage");
    Plant(around / "source", "around-source");
    std::string startFolder = CopyRuntimeTree(tree.path());
    Plant(startFolder, "start-folder");
    Plant(tree / "source", "tree-source");
    // The work folder gets them too: what the toolkit does there is its own business.
    Plant(tree / "garbage", "work");
    // ...except the game's images, which must survive.
    CopyRuntimeTree(tree.path());

    Snapshot aroundBefore = Take(around.path()), treeBefore = Take(tree.path());
    ProcessResult result = GetParam().run(startFolder, user);
    ASSERT_FALSE(result.timedOut) << result.output << result.errors;
    EXPECT_EQ(result.exitCode, 0) << result.errors;

    EXPECT_EQ(Changes(aroundBefore, Take(around.path())), std::vector<std::string>{})
        << "files outside the run-time tree changed";
    std::vector<std::string> treeChanges = Changes(treeBefore, Take(tree.path()));
    for (const std::string& change : treeChanges)
        EXPECT_TRUE(MayChange(change)) << change;
    // The toolkit did run, in the work folder: its clean-up deleted the work folder's "1".
    EXPECT_FALSE(FileExists(tree / "garbage/1"));
}

INSTANTIATE_TEST_SUITE_P(Starters, DecoyTest,
                         testing::Values(Starter{"Game", RunTheGame}, Starter{"Toolkit", RunTheToolkit}),
                         [](const testing::TestParamInfo<Starter>& info) { return info.param.name; });

}  // namespace
