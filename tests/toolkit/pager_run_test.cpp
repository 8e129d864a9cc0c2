// The second half of the game-start run on its own: the dictionary in pager
// mode through the test menu, the file menus and the maintenance step.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "output_match.h"
#include "runner_support.h"

namespace {

// The dictionary's arguments, shared by every pager run and also given to PagerRun, so the
// expected text is built from the same list.
const std::vector<std::string> PAGER_LIST = {"all.xls", "1", "2", "|", "less"};

std::vector<std::string> PagerArgs(bool chdirOk)
{
    // Options go before the command because menus_runner stops reading options at the first
    // argument without "--".
    std::vector<std::string> args = {"--pager"};
    if (chdirOk)
        args.push_back("--chdir-ok");
    args.push_back("dictionary");
    args.insert(args.end(), PAGER_LIST.begin(), PAGER_LIST.end());
    return args;
}

TEST(PagerRunTest, PrintsEveryStepInOrder)
{
    TempDir dir;
    std::string memo = MemoSourceText();
    ASSERT_FALSE(memo.empty());
    PutFile(dir / "評価メモ.txt", memo);
    // Two typed lines are piped in, and the input is then closed.
    ProcessResult run = RunSecond(dir.path(), PagerArgs(false), "hack\nC\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Only the count of random lines and the printed generator state are taken from the run
    // itself; the rest of the expected text comes from the list and the memo.
    PagerRun expected{PAGER_LIST, memo, CountRandomLines(run.output), ReadPrintedLcgState(run.output)};
    // With no first half before it, the seed sum is the menu value alone.
    EXPECT_EQ(expected.lcgState, 38 + 0x0042A5C8);
    EXPECT_EQ(MatchOutput(ExpectedSecondHalf(expected), run.output), "");
}

TEST(PagerRunTest, MissingMemo)
{
    TempDir dir;
    ProcessResult run = RunSecond(dir.path(), PagerArgs(false));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // std::nullopt describes a run with no memo file present.
    PagerRun expected{PAGER_LIST, std::nullopt, CountRandomLines(run.output), ReadPrintedLcgState(run.output)};
    EXPECT_EQ(MatchOutput(ExpectedSecondHalf(expected), run.output), "");
    EXPECT_TRUE(Snapshot(dir.path()).empty()) << "every file the run made is on the clean-up list";
}

TEST(PagerRunTest, FileEffects)
{
    for (bool chdirOk : {false, true}) {
        TempDir dir;
        std::string work = dir / "garbage";
        // The run works in a subfolder, so the files beside it under source show whether anything
        // outside the work folder is touched.
        PutFile(work + "/評価メモ.txt", MemoSourceText());
        for (const char* name : {"1", "2", "all.xls", "memo.txt", "old.tmp"})
            PutFile(work + "/" + name, "stale");
        PutFile(work + "/notes.txt", "mine");
        PutFile(dir / "source/keep.txt", "mine too");
        ProcessResult run = RunSecond(work, PagerArgs(chdirOk));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Stale files named like list entries, memo.txt and old.tmp are gone afterwards, while the
        // memo source and notes.txt stay as they were.
        std::map<std::string, std::string> expected = {
            {"garbage", "<dir>"},
            {"garbage/評価メモ.txt", MemoSourceText()},
            {"garbage/notes.txt", "mine"},
            {"source", "<dir>"},
            {"source/keep.txt", "mine too"},
        };
        // Only with the chdir result set to 0 does the run leave an empty mtf.csv behind.
        if (chdirOk)
            expected["garbage/mtf.csv"] = "";
        EXPECT_EQ(Snapshot(dir.path()), expected) << "chdir ok: " << chdirOk;
    }
}

TEST(PagerRunTest, KeptDataFileIsNotChanged)
{
    TempDir dir;
    PutFile(dir / "mtf.csv", "1,2,3\n");
    ProcessResult run = RunSecond(dir.path(), PagerArgs(true));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadFileText(dir / "mtf.csv"), "1,2,3\n");
}

TEST(PagerRunTest, SecondRunInOneProcessIsRefusedByTheCallbackList)
{
    TempDir dir;
    ProcessResult run = RunSecond(dir.path(), {"callbacks"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The loop demo's output comes before the separator and is not checked here.
    size_t split = run.output.find("--\n");
    ASSERT_NE(split, std::string::npos);
    // Each add or remove notifies every function then registered, with its position as iValue:
    // after Function2 is removed, Function3 moves from 2 to 1.
    EXPECT_EQ(run.output.substr(split + 3),
              "Add Function1\n"
              "\nAdd Function2\n"
              "Function1 : msg = Add , iValue = 0\n"
              "Function2 : msg = Add , iValue = 1\n"
              "\nAdd Function3\n"
              "Function1 : msg = Add , iValue = 0\n"
              "Function2 : msg = Add , iValue = 1\n"
              "Function3 : msg = Add , iValue = 2\n"
              "\nRemove Function2\n"
              "Function1 : msg = Remove , iValue = 0\n"
              "Function3 : msg = Remove , iValue = 1\n"
              "\nRemove Function3\n"
              "Function1 : msg = Remove , iValue = 0\n");
}

}  // namespace
