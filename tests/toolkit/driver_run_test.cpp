// The toolkit's startup steps run whole by the driver, output through a pipe,
// and the work folder it chooses, each run in a process and folder of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "runner_support.h"

namespace fs = std::filesystem;

namespace {

// <root>/garbage beside <root>/game/bin, as the run-time tree lays them out.
struct RunTree {
    TempDir root;
    std::string work = root / "garbage";
    std::string start = root / "game/bin";
    RunTree()
    {
        fs::create_directories(work);
        fs::create_directories(start);
    }
};

// The random number and the last line that repeats it come from one draw.
void ExpectOneRandomNumber(const std::string& output)
{
    size_t at = output.find("number=1 start=");
    ASSERT_NE(at, std::string::npos);
    long start = 0, last = 0;
    ASSERT_EQ(sscanf(output.c_str() + at, "number=1 start=%ld last=%ld", &start, &last), 2);
    EXPECT_EQ(start, last);
    size_t end = output.find("ソート終わり\n", at);
    ASSERT_NE(end, std::string::npos);
    size_t lastLine = output.find('\n', output.find('\n', end + std::string("ソート終わり\n").size()) + 1);
    EXPECT_NE(lastLine, std::string::npos);
    size_t lineStart = output.find('\n', end + std::string("ソート終わり\n").size()) + 1;
    EXPECT_EQ(output.substr(lineStart, lastLine - lineStart), std::to_string(start));
}

// --- the whole driver, output through a pipe ---------------------------------

TEST(ToolkitFirstHalf, GameRunWithoutTablePrintsOmitModeText)
{
    RunTree tree;
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch("Plaese wait..." + OmitModeText(TableFile::Missing), run.output), "");
    ExpectOneRandomNumber(run.output);
}

// The number is the C runtime's as designed: 0 to 32767.
TEST(ToolkitFirstHalf, RandomSortDemoNumberHasFifteenBits)
{
    RunTree tree;
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    size_t at = run.output.find("number=1 start=");
    ASSERT_NE(at, std::string::npos);
    long start = -1;
    ASSERT_EQ(sscanf(run.output.c_str() + at, "number=1 start=%ld", &start), 1);
    EXPECT_GE(start, 0);
    EXPECT_LE(start, 32767);
}

TEST(ToolkitFirstHalf, GameRunWithThreeLineTableReportsTwoLines)
{
    RunTree tree;
    WriteFileText(tree.work + "/all.xls", THREE_LINE_TABLE);
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch("Plaese wait..." + OmitModeText(TableFile::ThreeLines), run.output), "");
}

// Typing the game's list gives the game's run, without "Plaese wait...".
TEST(ToolkitFirstHalf, TypedPagerListMatchesGameRun)
{
    RunTree tree;
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "1"}, tree.start, "all.xls 1 2 | less\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch(OmitModeText(TableFile::Missing), run.output), "");
}

// The console program enters its own folder first, wherever it is started.
TEST(ToolkitFirstHalf, ConsoleProgramRunsInsideItsTree)
{
    RunTree tree;
    fs::copy_file(TOOLKIT_CLI, tree.start + "/voltarink-toolkit");
    TempDir elsewhere;
    ProcessResult run = RunPiped({tree.start + "/voltarink-toolkit"}, elsewhere.path(), "all.xls 1 2 | less\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch(OmitModeText(TableFile::Missing), run.output), "");
    EXPECT_TRUE(FolderEntries(elsewhere.path()).empty());
    EXPECT_EQ(FolderEntries(tree.start), std::vector<std::string>{"voltarink-toolkit"});
}

// --- work folder selection -----------------------------------------------------

struct FolderCase {
    const char* why;
    std::vector<const char*> folders;  // made under the root
    const char* start;
    const char* expectedWork;
    int expectedResult;
};

TEST(ToolkitFirstHalf, WorkFolderChoice)
{
    const FolderCase cases[] = {
        {"run-time tree: garbage beside the start folder's parent", {"garbage", "game/bin"}, "game/bin", "garbage", 0},
        {"only a garbage folder beside the start folder", {"game/garbage", "game/bin"}, "game/bin", "game/garbage", -1},
        {"no garbage folder near: the start folder itself", {"game/bin"}, "game/bin", "game/bin", -1},
        {"both: the outer one wins", {"garbage", "game/garbage", "game/bin"}, "game/bin", "garbage", 0},
    };
    for (const FolderCase& c : cases) {
        TempDir root;
        for (const char* folder : c.folders)
            fs::create_directories(root / folder);
        ProcessResult run = RunPiped({STEPS_RUNNER, "folder"}, root / c.start);
        ASSERT_TRUE(Clean(run)) << c.why;
        std::string expected = "chdir=" + std::to_string(c.expectedResult) + "\ncwd=" +
                               fs::canonical(root / c.expectedWork).string() + "\n";
        EXPECT_NE(run.errors.find(expected), std::string::npos) << c.why << "\n" << run.errors;
    }
}

}  // namespace
