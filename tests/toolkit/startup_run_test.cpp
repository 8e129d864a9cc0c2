// The game's whole toolkit run (mode 0) in a run-time tree: its complete
// standard output, and what is left in the folders afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_text.h"
#include "expected_output.h"
#include "output_match.h"
#include "runner_support.h"

namespace fs = std::filesystem;

namespace {

// The words the run is expected to take for its list; ExpectWholeOutput hands them to PagerRun, so
// the expected second half is built from these same five items in this order.
const std::vector<std::string> GAME_LIST = {"all.xls", "1", "2", "|", "less"};
// The numbered echo of GAME_LIST, one "n word" line per item, followed by the next prompt;
// ExpectWholeOutput uses its first appearance in the output as the point where the exact prefix
// ends and the pager part begins.
const std::string DICTIONARY_ECHO = "1 all.xls\n2 1\n3 2\n4 |\n5 less\nEnglish> ";

// <root>/garbage beside <root>/game/bin, with the memo and files of the user.
struct GameTree {
    // Members are initialised in declaration order, so root must stay above work and start, which
    // are built from its path.
    TempDir root;
    std::string work = root / "garbage";
    std::string start = root / "game/bin";
    // Only the start folder and the memo are made here, so an empty work folder is the default.
    // Removing the memo with fs::remove deletes just that file, so the folder itself stays.
    GameTree()
    {
        PutDir(start);
        PutFile(work + "/評価メモ.txt", MemoSourceText());
    }
};

// Checks the output in two parts. The fixed text up to and including the dictionary echo must
// match exactly. Everything from the echo on is compared with an expected text rebuilt from values
// read back out of this same output: the count of random lines and the printed generator state.
void ExpectWholeOutput(const std::string& output, TableFile table, const std::optional<std::string>& memo)
{
    // PrefixMismatch gives an empty string when the output begins with the expected text;
    // OmitModeText is the only part that depends on whether the table file was there.
    EXPECT_EQ(PrefixMismatch("Plaese wait..." + OmitModeText(table) + DICTIONARY_ECHO, output), "");
    size_t second = output.find(DICTIONARY_ECHO);
    // Stops the test here, because substr with npos would throw std::out_of_range.
    ASSERT_NE(second, std::string::npos);
    // The random count and state are taken from the output, so this checks the layout around them
    // and not their values.
    PagerRun run{GAME_LIST, memo, CountRandomLines(output), ReadPrintedLcgState(output)};
    EXPECT_EQ(MatchOutput(ExpectedSecondHalf(run), output.substr(second)), "");
}

TEST(StartupRunTest, WholeOutputOfTheGameRun)
{
    struct Case {
        const char* why;
        bool table;
        bool memo;
    } cases[] = {{"empty work folder", false, true}, {"three-line table", true, true}, {"no memo", false, false}};
    for (const Case& c : cases) {
        // A fresh tree for each case, so files left by one run cannot change the next one.
        GameTree tree;
        if (c.table)
            PutFile(tree.work + "/all.xls", "12\n1a\n7");
        if (!c.memo)
            fs::remove(tree.work + "/評価メモ.txt");
        ProcessResult run = RunToolkit(tree.start, 0);
        // c.why is added by hand because the SCOPED_TRACE below is not active yet.
        ASSERT_EQ(run.exitCode, 0) << c.why << run.errors;
        ASSERT_FALSE(run.timedOut);
        SCOPED_TRACE(c.why);
        ExpectWholeOutput(run.output, c.table ? TableFile::ThreeLines : TableFile::Missing,
                          c.memo ? std::optional<std::string>(MemoSourceText()) : std::nullopt);
    }
}

// The expected tree is a snapshot taken after seeding, minus the files the run must delete, plus
// an empty mtf.csv. This also covers source/records.ini, which lies outside the work folder.
TEST(StartupRunTest, FileEffectsInTheRunTimeTree)
{
    GameTree tree;
    for (const char* name : {"1", "2", "memo.txt", "records.ini", "old.tmp", "motion.obj"})
        PutFile(tree.work + "/" + name, "stale");
    PutFile(tree.work + "/all.xls", "12\n1a\n7");
    // The files from here down to readme.txt, and the memo, must all survive the run.
    PutFile(tree.work + "/test.exe", "binary\n");
    PutFile(tree.work + "/notes.txt", "mine");
    PutFile(tree.work + "/Brenmoor/img/table.png", "picture");
    PutFile(tree.root / "source/records.ini", "records");
    PutFile(tree.root / "source/main.cpp", "code");
    PutFile(tree.start + "/voltarink", "game");
    PutFile(tree.root / "readme.txt", "top");
    auto expected = Snapshot(tree.root.path());
    for (const char* name : {"1", "2", "memo.txt", "records.ini", "old.tmp", "motion.obj", "all.xls"})
        expected.erase(std::string("garbage/") + name);
    expected.erase("source/records.ini");
    expected["garbage/mtf.csv"] = "";  // kept: the run entered its work folder

    ProcessResult run = RunToolkit(tree.start, 0);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Comparing whole snapshots fails on any file added, removed or changed, not only on the
    // listed ones.
    EXPECT_EQ(Snapshot(tree.root.path()), expected);
}

TEST(StartupRunTest, DataFileGoesWhenTheWorkFolderWasNotEntered)
{
    TempDir root;
    // The work folder is game/garbage, not the root/garbage of GameTree. With this layout, as the
    // test name says, the work folder is not entered, and the stale mtf.csv must be gone
    // afterwards.
    std::string work = root / "game/garbage";
    PutDir(root / "game/bin");
    PutFile(work + "/mtf.csv", "old data");
    PutFile(work + "/評価メモ.txt", MemoSourceText());
    ProcessResult run = RunToolkit(root / "game/bin", 0);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Folders show as "<dir>". Only the memo may remain as a file.
    std::map<std::string, std::string> expected = {
        {"game", "<dir>"}, {"game/bin", "<dir>"}, {"game/garbage", "<dir>"},
        {"game/garbage/評価メモ.txt", MemoSourceText()},
    };
    EXPECT_EQ(Snapshot(root.path()), expected);
}

TEST(StartupRunTest, FoldersNamedLikeWorkFilesAreLeftAlone)
{
    GameTree tree;
    // The memo file is removed first so that a folder can take its name as well.
    fs::remove(tree.work + "/評価メモ.txt");
    for (const char* name : {"1", "2", "all.xls", "memo.txt", "mtf.csv", "test.exe", "old.tmp", "評価メモ.txt"})
        PutFile(tree.work + "/" + name + "/inside", "kept");
    auto before = Snapshot(tree.root.path());
    ProcessResult run = RunToolkit(tree.start, 0);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    // Each search looks for a message the run prints when it meets a folder where it expects a
    // file; the run must still reach its end.
    EXPECT_NE(run.output.find("\naaaa\nnot able to read.\n"), std::string::npos);
    EXPECT_NE(run.output.find("oh,my god!1\noh,my god!2\n"), std::string::npos);
    EXPECT_NE(run.output.find("ふおおおおｗ\n"), std::string::npos);
    // Nothing is deleted: a folder is never removed just because its name matches a work file.
    EXPECT_EQ(Snapshot(tree.root.path()), before);
}

TEST(StartupRunTest, ReadOnlyWorkFolder)
{
    GameTree tree;
    PutFile(tree.work + "/all.xls", "12\n1a\n7");
    PutFile(tree.work + "/old.tmp", "stale");
    // Adds read and search rights for others on every folder along the path, so the unprivileged
    // user can reach the work folder.
    for (const std::string& dir : {tree.root.path(), tree.root / "game", tree.start, tree.work})
        fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Owner write is also taken away, so only a privileged user could change the work folder.
    fs::permissions(tree.work, fs::perms::owner_write, fs::perm_options::remove);
    auto before = Snapshot(tree.root.path());
    ProcessResult run = RunAsNobody(tree.start, {TOOLKIT_RUNNER, "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    // The run must still reach its closing message, and the snapshot must stay exactly as it was.
    EXPECT_NE(run.output.find("\n\n OK!! \n\n"), std::string::npos);
    EXPECT_EQ(Snapshot(tree.root.path()), before);
}

TEST(StartupRunTest, InteractiveRunAtEndOfInputEndsEveryPrompt)
{
    GameTree tree;
    // Mode 1 with input at its end (the third argument): every prompt has to give up rather than
    // wait. The timedOut check catches a hang.
    ProcessResult run = RunToolkit(tree.start, 1, true);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("\n\n OK!! \n\n"), std::string::npos);
}

}  // namespace
